#include "jobs/session_list_jobs.h"

namespace kestrove::gui {

// Not available yet: report so.
void run_open_project_job(JobSender sender, std::filesystem::path /*folder*/) {
  sender.send(job_failure(JobResultKind::ProjectOpened, JobError::message("not available yet")));
}

void run_untrack_project_job(JobSender sender, std::string /*work_id*/) {
  sender.send(job_failure(JobResultKind::ProjectUntracked, JobError::message("not available yet")));
}

void run_rename_project_job(JobSender sender, std::filesystem::path /*folder*/,
                            std::string /*new_name*/) {
  sender.send(job_failure(JobResultKind::ProjectRenamed, JobError::message("not available yet")));
}

void run_relink_project_job(JobSender sender, std::filesystem::path /*new_folder*/,
                            std::string /*work_id*/, std::string /*recorded_folder*/) {
  sender.send(job_failure(JobResultKind::ProjectRelinked, JobError::message("not available yet")));
}

void run_delete_project_job(JobSender sender, std::filesystem::path /*folder*/) {
  sender.send(job_failure(JobResultKind::ProjectDeleted, JobError::message("not available yet")));
}

JobError different_session_folder_error() {
  return JobError::message(
      "this folder is linked to a different session's history \u2014 pick the exact folder this "
      "session was moved to, or remove this session from your list instead");
}

}  // namespace kestrove::gui
