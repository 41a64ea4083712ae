#pragma once
// Moving to a new computer (a key rotation) and starting a new key after a
// loss (an identity recovery).

#include <filesystem>
#include <optional>
#include <string>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

struct NewMachineRequest {
  std::filesystem::path folder;             // the session folder
  std::optional<std::string> device_label;  // none when blank
  bool wipe_old_key = false;
};

struct RecoverIdentityRequest {
  std::filesystem::path folder;  // the session folder
  std::string display_name;      // trimmed, not empty
};

// Sends JobResult::KeyRotated.
void run_new_device_job(JobSender sender, NewMachineRequest request);
// Sends JobResult::IdentityRecovered.
void run_recover_identity_job(JobSender sender, RecoverIdentityRequest request);

}  // namespace kestrove::gui
