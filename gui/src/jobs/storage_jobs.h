#pragma once
// The storage report of a session, removing stored copies and saving the
// storage settings.

#include <filesystem>
#include <vector>

#include "core/project_config.h"
#include "jobs/job_protocol.h"
#include "jobs/payloads.h"

namespace kestrove::gui {

// Sends JobResult::StorageReport.
void run_storage_report_job(JobSender sender, std::filesystem::path folder);

// Deletes the given copies from the session's object store; sends
// JobResult::CopiesRemoved with the bytes freed.
void run_remove_copies_job(JobSender sender, std::filesystem::path folder,
                           std::vector<StoredCopy> copies);

// Writes `policy` as the session's retention policy; sends
// JobResult::StorageSettingsSaved.
void run_save_storage_settings_job(JobSender sender, std::filesystem::path folder,
                                   RetentionPolicy policy);

}  // namespace kestrove::gui
