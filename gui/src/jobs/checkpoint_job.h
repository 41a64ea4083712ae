#pragma once
// Signing a take: fingerprinting the session's project files and the
// confirmed audio files, optionally keeping copies, and appending one signed
// entry.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_protocol.h"

namespace kestrove::gui {

struct CheckpointRequest {
  std::filesystem::path folder;                    // the session folder
  std::vector<std::filesystem::path> extra_files;  // confirmed audio files, in order
  std::optional<std::string> note;                 // none when blank
  std::optional<bool> keep_copies;                 // none: the session's setting decides
};

// Sends JobResult::Checkpointed.
void run_checkpoint_job(JobSender sender, CheckpointRequest request);

}  // namespace kestrove::gui
