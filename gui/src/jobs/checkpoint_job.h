#pragma once
// Signing a take: fingerprinting the session's project files and the
// confirmed audio files, optionally keeping copies, and appending one signed
// entry.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file_classify.h"
#include "jobs/job_protocol.h"

namespace kestrove::gui {

struct CheckpointRequest {
  std::filesystem::path folder;                    // the session folder
  std::vector<std::filesystem::path> extra_files;  // confirmed audio files, in order
  std::optional<std::string> note;                 // none when blank
  std::optional<bool> keep_copies;                 // none: the session's setting decides
  // What the look for changed audio could not read, left out of the take.
  std::vector<UnreadablePath> unreadable;
};

// Sends JobResult::Checkpointed. What the take could not read (the request's
// `unreadable`, and project files whose status can't be read) is left out of
// it and named: one warning line each, and after the detail of its outcome.
// A take that keeps copies holds the objects
// lock shared (lock_objects) from before its first copy until its entry is
// appended, so no removal of copies deletes one it relies on meanwhile.
void run_checkpoint_job(JobSender sender, CheckpointRequest request);

// For tests: called on the take's thread once each file is fingerprinted (and
// its copy kept), before the entry is appended. Empty: none.
using TakeFileHook = std::function<void(const std::filesystem::path& file)>;
void set_take_file_hook(TakeFileHook hook);

// How long a take waits for a file that is still being written.
struct SettleTiming {
  // A file last written less than this long ago (or in the future) is watched.
  std::chrono::nanoseconds fresh = std::chrono::seconds(2);
  // Pause between two looks at its size and modification time.
  std::chrono::nanoseconds poll = std::chrono::milliseconds(150);
  // Longest watch, on the monotonic clock; the file is then taken as it is.
  std::chrono::nanoseconds limit = std::chrono::seconds(5);
};

// Returns once the file has not changed size or modification time over two
// looks in a row, or at once when it was last written long enough ago. A file
// that can't be looked at, or is still changing at the limit, is taken as it
// is, with a warning line.
void wait_until_settled(const std::filesystem::path& file, const SettleTiming& timing = {});

// The file's path as a take records it: relative to the session folder when
// it lies inside it (both resolved first), else the path as given; in either
// case as UTF-8 text, bytes that are not UTF-8 shown as U+FFFD.
std::string relative_local_path(const std::filesystem::path& folder,
                                const std::filesystem::path& file);

}  // namespace kestrove::gui
