#include "jobs/new_machine_jobs.h"

namespace kestrove::gui {

// Not available yet: report so.
void run_new_device_job(JobSender sender, NewMachineRequest /*request*/) {
  sender.send(job_failure(JobResultKind::KeyRotated, JobError::message("not available yet")));
}

void run_recover_identity_job(JobSender sender, RecoverIdentityRequest /*request*/) {
  sender.send(
      job_failure(JobResultKind::IdentityRecovered, JobError::message("not available yet")));
}

}  // namespace kestrove::gui
