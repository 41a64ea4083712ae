#pragma once
// Restoring a signing key from a backup file, and checking whether the open
// session's signing key is present on this computer.

#include <optional>
#include <string>

#include "core/manifest.h"
#include "jobs/channel.h"
#include "jobs/job_protocol.h"
#include "jobs/key_backup_job.h"

namespace kestrove::gui {

// Sends JobResult::KeyRestored.
void run_restore_key_job(JobSender sender, KeyFileRequest request);

// The key check's answer. Missing means every lookup answered "no such key";
// a credential store that couldn't be read (a locked keyring, no Secret
// Service) leaves it unknown, with that failure's full text.
struct KeyCheckAnswer {
  bool present = false;
  std::optional<std::string> failure;  // set only when the store couldn't be read

  bool operator==(const KeyCheckAnswer&) const = default;
};

// The key check's own channel: one answer.
using KeyCheckChannel = Channel<KeyCheckAnswer>;

// Sends whether a signing key of `manifest`'s contributors is present.
void run_key_check_job(KeyCheckChannel::Sender sender, WorkManifest manifest);

}  // namespace kestrove::gui
