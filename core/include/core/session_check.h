#pragma once
// Whether a registered session folder still links to its history, and a
// short summary of that history for the session lists.
//
// Reads only: no lock, no repair, no signature checks. Called for every
// listed session on every frame, so it keeps nothing between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ledger_entry.h"
#include "core/registry.h"

namespace kestrove {

struct SessionFolderStatus {
  // timestamp_local of the ledger's last entry (file order).
  std::optional<std::string> last_timestamp;
  // DAW name of the newest entry that records one.
  std::optional<std::string> last_daw_name;
  // Entries read, every event type; an unfinished last line is not counted.
  std::uint64_t take_count = 0;
  // Total size of the saved copies in the objects folder; 0 when unknown.
  std::uint64_t saved_copies_bytes = 0;

  bool operator==(const SessionFolderStatus&) const = default;
};

// Either the status, or the reason (a plain text to show as it is) why the
// folder no longer links to its history. Uses only the row's work_id and
// project_path.
std::variant<SessionFolderStatus, std::string> check_session_folder(const RegistryEntry& entry);

// The daw_name of the last entry whose daw_context is present and names one.
std::optional<std::string> last_daw_name(const std::vector<LedgerEntry>& entries);

}  // namespace kestrove
