#include "jobs/checkpoint_job.h"

namespace kestrove::gui {

// Not available yet: reports so.
void run_checkpoint_job(JobSender sender, CheckpointRequest /*request*/) {
  sender.send(job_failure(JobResultKind::Checkpointed, JobError::message("not available yet")));
}

}  // namespace kestrove::gui
