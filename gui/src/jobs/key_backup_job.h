#pragma once
// Writing the session's signing key into a passphrase-protected backup file.

#include <filesystem>

#include "core/secret.h"
#include "jobs/job_protocol.h"

namespace kestrove::gui {

// The inputs of the key backup and key restore jobs.
struct KeyFileRequest {
  std::filesystem::path folder;       // the session folder
  std::filesystem::path backup_path;  // the backup file to write or read
  SecretBuffer passphrase;            // as typed
};

// Sends JobResult::KeyBackupSaved.
void run_export_key_backup_job(JobSender sender, KeyFileRequest request);

}  // namespace kestrove::gui
