#pragma once
// Changing which sessions this computer knows and how: open, untrack,
// rename, re-link and delete.

#include <filesystem>
#include <string>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

// Adds the session at `folder` to the registry (when it has no row yet) and
// sends JobResult::ProjectOpened with the folder's path.
void run_open_project_job(JobSender sender, std::filesystem::path folder);

// Removes the rows of `work_id` from the registry; sends
// JobResult::ProjectUntracked.
void run_untrack_project_job(JobSender sender, std::string work_id);

// Sets the session's title to `new_name` trimmed, in manifest.json and in
// its registry row; sends JobResult::ProjectRenamed with the trimmed name.
void run_rename_project_job(JobSender sender, std::filesystem::path folder, std::string new_name);

// Points the session `work_id` at `new_folder`: records the move as a signed
// entry and in the registry; sends JobResult::ProjectRelinked. The entry's
// note names `recorded_folder` (the registry's path, byte for byte) and the
// new folder as readable text.
void run_relink_project_job(JobSender sender, std::filesystem::path new_folder, std::string work_id,
                            std::string recorded_folder);

// Deletes the session's history, its signing keys, the folder's pointer file
// and its registry rows; sends JobResult::ProjectDeleted.
void run_delete_project_job(JobSender sender, std::filesystem::path folder);

// The refusal of a folder that belongs to another session's history.
JobError different_session_folder_error();

}  // namespace kestrove::gui
