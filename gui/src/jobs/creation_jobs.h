#pragma once
// Turning a folder into a tracked session: scanning it for DAW project files,
// creating a session for the whole folder, or moving one project file into a
// subfolder of its own and creating the session there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

// Sends JobResult::FolderScanned with `folder` and the DAW project files
// directly inside it, in path order.
void run_scan_folder_job(JobSender sender, std::filesystem::path folder);

// Creates a session for `folder` and sends JobResult::ProjectCreated.
void run_create_project_job(JobSender sender, std::filesystem::path folder,
                            std::string display_name, std::optional<std::string> title,
                            bool keep_copies);

// Moves `file` (directly inside `folder`) into the new subfolder
// `subfolder_name` (or the file's stem), reports the move on the output
// stream, creates a session there and sends JobResult::ProjectCreated.
void run_split_project_job(JobSender sender, std::filesystem::path folder,
                           std::filesystem::path file, std::optional<std::string> subfolder_name,
                           std::string display_name, bool keep_copies);

// Whether a scan's result belongs to the folder chosen now; an older scan's
// result must not be acted on.
bool scan_is_for(const JobResult::FolderScanned& scan, const std::filesystem::path& folder);

// The refusal of a subfolder name that is empty, holds a slash or a
// backslash, or is "." or "..".
JobError invalid_subdirectory_name_error(std::string_view name);

}  // namespace kestrove::gui
