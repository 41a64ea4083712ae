#pragma once
// The figures behind the overview page and the header's attention badge,
// gathered from every registered session in one pass. The pass reads the
// store, so it runs on a worker thread (app/background_work.h); the App keeps
// the last summary until something discards it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrove::gui {

// Why a session is on the attention list; also the list's display order.
enum class AttentionKind : std::uint8_t {
  FailedLastCheck = 0,
  FolderMissing = 1,
  UnsignedChanges = 2,
  NotCheckedRecently = 3,
  KeyNotBackedUp = 4,
  NoTakesYet = 5,
};

struct AttentionItem {
  std::string project_path;
  std::string name;
  std::string title_suffix;
  std::string age;
  std::string detail;
  std::string meta;
  bool urgent = false;
  AttentionKind kind = AttentionKind::FailedLastCheck;

  bool operator==(const AttentionItem&) const = default;
};

// A folder beside a tracked session that holds DAW project files but is not
// tracked itself.
struct FoundSessionFolder {
  std::string path;
  std::string name;
  std::string touched;
  std::optional<std::string> daw;

  bool operator==(const FoundSessionFolder&) const = default;
};

struct OverviewSummary {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> coverage;  // (tracked, total)
  std::vector<AttentionItem> attention;
  std::vector<FoundSessionFolder> found_folders;
  std::optional<std::pair<std::string, std::int64_t>> longest_unsigned;  // (name, days)
  std::uint64_t sessions_tracked = 0;
  std::uint64_t sessions_signed_this_month = 0;
  std::uint64_t audio_bytes = 0;
  std::uint64_t project_bytes = 0;
  std::uint64_t ledger_bytes = 0;
  std::uint64_t takes_this_month = 0;
  std::uint64_t evidence_packs_this_month = 0;

  bool operator==(const OverviewSummary&) const = default;
};

// Builds the summary from the registry and the sessions it lists, leaving out
// the found folders in `ignored_paths`. Never fails: what it can't read shows
// inside the summary. Reads files: never call it on the GUI thread.
OverviewSummary compute_overview_summary(const std::vector<std::string>& ignored_paths);

}  // namespace kestrove::gui
