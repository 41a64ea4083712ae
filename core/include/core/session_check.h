#pragma once
// Whether a registered session folder still links to its history, and a
// short summary of that history for the session lists.
//
// Reads only: no lock, no repair, no signature checks. Called for every
// listed session on every frame, so it remembers, for each file it reads, a
// few figures under the file's key (device, inode, size, modification and
// change times): a file whose key is unchanged and whose last change is well
// past is not read again, and a ledger that only grew is read from where the
// last read stopped. Safe to call from several threads at once.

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
  // Takes read (entries for which is_take holds), and entries of every
  // event type read.
  std::uint64_t take_count = 0;
  std::uint64_t entry_count = 0;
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
