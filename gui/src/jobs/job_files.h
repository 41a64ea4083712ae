#pragma once
// The file-system changes the session jobs make (creating a folder, moving a
// file, removing files and folders) and the time they wait for a store lock,
// in one place, so that tests can make any single change fail and need not
// wait out the full lock time.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove::gui {

enum class FileChange { CreateFolder, Move, Remove };

// Asked before every change with its kind and the path it changes (for a
// move, its source); an error makes that change fail with it.
using FileFaultHook =
    std::function<std::optional<IoError>(FileChange change, const std::filesystem::path& path)>;
// For tests: installs `hook` (empty: none) for the whole process.
void set_file_fault_hook(FileFaultHook hook);

// Creates `folder` and any missing parents; an existing folder is fine.
Status<IoError> create_folders(const std::filesystem::path& folder);
// Renames `from` to `to`, never replacing anything at `to`.
Status<IoError> move_path(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes one file, link or empty folder.
Status<IoError> remove_path(const std::filesystem::path& path);
// Removes a folder and everything in it, links not followed. The first
// failure stops the removal.
Status<IoError> remove_tree(const std::filesystem::path& folder);

// How long a job waits for a registry or ledger lock (10 s unless a test
// shortened it).
std::chrono::nanoseconds job_lock_timeout();
void set_job_lock_timeout(std::chrono::nanoseconds timeout);

}  // namespace kestrove::gui
