#include "jobs/key_backup_job.h"

namespace kestrove::gui {

// Not available yet: reports so.
void run_export_key_backup_job(JobSender sender, KeyFileRequest /*request*/) {
  sender.send(job_failure(JobResultKind::KeyBackupSaved, JobError::message("not available yet")));
}

}  // namespace kestrove::gui
