#pragma once
// Restoring a signing key from a backup file, and checking whether the open
// session's signing key is present on this computer.

#include "core/manifest.h"
#include "jobs/channel.h"
#include "jobs/job_protocol.h"
#include "jobs/key_backup_job.h"

namespace kestrove::gui {

// Sends JobResult::KeyRestored.
void run_restore_key_job(JobSender sender, KeyFileRequest request);

// The key check's own channel: one yes/no value, true when a key is present.
using KeyCheckChannel = Channel<bool>;

// Sends whether a signing key of `manifest`'s contributors is present.
void run_key_check_job(KeyCheckChannel::Sender sender, WorkManifest manifest);

}  // namespace kestrove::gui
