#include "jobs/storage_jobs.h"

namespace kestrove::gui {

// Not available yet: report so.
void run_storage_report_job(JobSender sender, std::filesystem::path /*folder*/) {
  sender.send(job_failure(JobResultKind::StorageReport, JobError::message("not available yet")));
}

void run_remove_copies_job(JobSender sender, std::filesystem::path /*folder*/,
                           std::vector<StoredCopy> /*copies*/) {
  sender.send(job_failure(JobResultKind::CopiesRemoved, JobError::message("not available yet")));
}

void run_save_storage_settings_job(JobSender sender, std::filesystem::path /*folder*/,
                                   RetentionPolicy /*policy*/) {
  sender.send(
      job_failure(JobResultKind::StorageSettingsSaved, JobError::message("not available yet")));
}

}  // namespace kestrove::gui
