#pragma once
// The storage report of a session, removing stored copies and saving the
// storage settings.

#include <filesystem>
#include <vector>

#include "core/ledger_entry.h"
#include "core/project_config.h"
#include "core/time.h"
#include "jobs/job_protocol.h"
#include "jobs/payloads.h"

namespace kestrove::gui {

// Sends JobResult::StorageReport.
void run_storage_report_job(JobSender sender, std::filesystem::path folder);

// Deletes the given copies from the session's object store, but only those
// the retention rule still allows to delete: the rule is worked out again
// under the session's ledger lock from the ledger and policy as they are now,
// so a copy that a take made since the report is kept. Sends
// JobResult::CopiesRemoved with the bytes freed.
void run_remove_copies_job(JobSender sender, std::filesystem::path folder,
                           std::vector<StoredCopy> copies);

// Writes the user's choices of `policy` (keeping copies, the purge age and
// the number of latest versions kept) into the session's retention policy,
// as config.json holds it now; sends JobResult::StorageSettingsSaved.
void run_save_storage_settings_job(JobSender sender, std::filesystem::path folder,
                                   RetentionPolicy policy);

// The retention rule: the copies in `objects_dir` that `policy` allows to
// delete at `now`, given the ledger's `entries` in file order. Nothing is
// removable without a purge age. A copy is protected when a take names it
// that is among the N newest takes of one of the files it captured (N =
// always_keep_latest_versions), or whose time is at or after `now` minus the
// purge age, or can't be read. Unprotected copies still present in
// `objects_dir` under a valid object name are listed, in the order the
// ledger first names them.
std::vector<StoredCopy> select_removable_copies(const std::vector<LedgerEntry>& entries,
                                                const RetentionPolicy& policy, Timestamp now,
                                                const std::filesystem::path& objects_dir);

}  // namespace kestrove::gui
