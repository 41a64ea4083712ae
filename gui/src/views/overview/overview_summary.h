#pragma once
// The figures behind the studio overview, computed in one pass over every
// registered session: what needs the user's attention, what was signed in the
// last 30 days, how much room the histories take, and which session folders
// beside the tracked ones are not being signed.
//
// The pass reads the store and the folders around the tracked sessions and can
// take a while on a large catalogue, so it never runs on the GUI thread: it is
// a plain function of its inputs, callable from any thread, and the App keeps
// its result until something discards it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/time.h"

namespace kestrove::gui {

// What an attention row is about. The value is also the display order.
enum class AttentionKind : std::uint8_t {
  FailedLastCheck = 0,
  FolderMissing = 1,
  UnsignedChanges = 2,
  NotCheckedRecently = 3,
  KeyNotBackedUp = 4,
  NoTakesYet = 5,
};

// One row of the needs-attention card. Its title is `name` immediately
// followed by `title_suffix`; `meta` holds the raw facts (its hover text).
struct AttentionItem {
  std::string project_path;  // the registry row's folder path, byte for byte
  std::string name;          // the session's display name
  std::string title_suffix;
  std::string age;
  std::string detail;
  std::string meta;
  bool urgent = false;  // FailedLastCheck and FolderMissing
  AttentionKind kind = AttentionKind::FailedLastCheck;

  bool operator==(const AttentionItem&) const = default;
};

// A directory beside a tracked session folder that holds DAW project files
// but is neither tracked, nor ignored, nor a registered session's folder (one
// whose pointer file names a registered session: a session moved or renamed
// beside where the registry last saw it).
struct FoundSessionFolder {
  // The two texts are for drawing only: a name that is not UTF-8 shows U+FFFD,
  // so different folders can read alike. Every action uses `folder`.
  std::string path;     // parent folder joined with the folder's name, as text
  std::string name;     // the folder's last path component
  std::string touched;  // how long ago its newest project file changed, or "unknown time"
  std::optional<std::string> daw;  // the DAW of its first project file
  std::filesystem::path folder;    // the folder itself, byte for byte
  // The folder holds a pointer file naming no registered session (a session
  // taken off the list, or one whose history is not in this store, or a
  // pointer that can't be read): it is that session's folder, to be opened as
  // it is, since no new session can start over its pointer file.
  bool holds_pointer = false;

  bool operator==(const FoundSessionFolder&) const = default;
};

struct Coverage {
  std::uint64_t tracked = 0;  // registry rows
  std::uint64_t total = 0;    // tracked + found folders

  bool operator==(const Coverage&) const = default;
};

// The session whose newest take is the oldest, and the whole days since it.
struct LongestUnsigned {
  std::string name;
  std::int64_t days = 0;

  bool operator==(const LongestUnsigned&) const = default;
};

// "This month" means the last 30 days. Every count and byte total stops at
// the largest value of its type instead of wrapping.
struct OverviewSummary {
  // Absent when no tracked folder's parent directory could be listed.
  std::optional<Coverage> coverage;
  // Stably sorted by kind: rows of one kind keep registry order.
  std::vector<AttentionItem> attention;
  // Sorted by name, byte for byte.
  std::vector<FoundSessionFolder> found_folders;
  std::optional<LongestUnsigned> longest_unsigned;
  std::uint64_t sessions_tracked = 0;  // registry rows, loadable or not
  std::uint64_t sessions_signed_this_month = 0;
  // Saved copies that are present in the object store, each fingerprint of a
  // session counted once: audio_bounce and stem copies, then all others.
  std::uint64_t audio_bytes = 0;
  std::uint64_t project_bytes = 0;
  std::uint64_t ledger_bytes = 0;  // the sessions' ledger.jsonl files
  std::uint64_t takes_this_month = 0;
  std::uint64_t evidence_packs_this_month = 0;

  bool operator==(const OverviewSummary&) const = default;
};

// audio_bytes + project_bytes + ledger_bytes, stopping at the largest value.
std::uint64_t history_bytes(const OverviewSummary& summary);

// Everything the pass needs besides the files it reads.
struct OverviewInputs {
  // The central store: registry.json and projects/<work_id>/ are read here.
  std::filesystem::path store_root;
  // The settings' ignored_found_paths, compared with found folders' paths
  // exactly, byte for byte.
  std::vector<std::filesystem::path> ignored_found_paths;
  // The instant every age and 30-day figure is measured from.
  Timestamp now;
  // Threads reading sessions at once, the calling thread included: 0 means
  // one per core; never more than the machine's cores.
  unsigned max_threads = 0;
};

// Reads the registry and every registered session and returns the figures.
// Never fails: an unreadable registry gives an empty summary, a session that
// can't be loaded becomes a FolderMissing row carrying the reason, and
// anything else that can't be read is skipped. Writes nothing, takes no lock,
// and reads no process-wide setting except the local time zone. Throws
// nothing but std::bad_alloc.
OverviewSummary compute_overview_summary(const OverviewInputs& inputs);

// An age in days for an attention row: "today", "1 day", "{} days" below 14
// (negative counts included), else "{} weeks" (whole weeks, rounded down).
std::string day_span_text(std::int64_t days);

}  // namespace kestrove::gui
