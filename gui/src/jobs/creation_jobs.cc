#include "jobs/creation_jobs.h"

namespace kestrove::gui {

// Not available yet: report so.
void run_scan_folder_job(JobSender sender, std::filesystem::path folder) {
  sender.send(
      JobResult::FolderScanned{std::move(folder), fail(JobError::message("not available yet"))});
}

void run_create_project_job(JobSender sender, std::filesystem::path /*folder*/,
                            std::string /*display_name*/, std::optional<std::string> /*title*/,
                            bool /*keep_copies*/) {
  sender.send(job_failure(JobResultKind::ProjectCreated, JobError::message("not available yet")));
}

void run_split_project_job(JobSender sender, std::filesystem::path /*folder*/,
                           std::filesystem::path /*file*/,
                           std::optional<std::string> /*subfolder_name*/,
                           std::string /*display_name*/, bool /*keep_copies*/) {
  sender.send(job_failure(JobResultKind::ProjectCreated, JobError::message("not available yet")));
}

JobError invalid_subdirectory_name_error(std::string_view name) {
  return JobError::message("\"" + std::string(name) +
                           "\" isn't a valid subdirectory name (no slashes, and not \".\" or "
                           "\"..\")");
}

bool scan_is_for(const JobResult::FolderScanned& scan, const std::filesystem::path& folder) {
  return scan.folder == folder;
}

}  // namespace kestrove::gui
