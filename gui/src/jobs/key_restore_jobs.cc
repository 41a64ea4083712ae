#include "jobs/key_restore_jobs.h"

namespace kestrove::gui {

// Not available yet: reports so.
void run_restore_key_job(JobSender sender, KeyFileRequest /*request*/) {
  sender.send(job_failure(JobResultKind::KeyRestored, JobError::message("not available yet")));
}

// Not available yet: sends nothing, so the key presence stays unknown.
void run_key_check_job(KeyCheckChannel::Sender /*sender*/, WorkManifest /*manifest*/) {}

}  // namespace kestrove::gui
