#include "jobs/storage_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/blob_store.h"
#include "core/file_classify.h"
#include "core/lock_file.h"
#include "core/project_state.h"
#include "core/store_paths.h"
#include "jobs/store_updates.h"

namespace kestrove::gui {
namespace {

// `now` minus `days` whole days, saturating at the earliest time a Timestamp
// holds instead of wrapping.
Timestamp cutoff_time(Timestamp now, std::uint32_t days) {
  const std::int64_t span = static_cast<std::int64_t>(days) * 86400;
  std::int64_t seconds = 0;
  if (__builtin_sub_overflow(now.seconds, span, &seconds)) {
    return Timestamp{std::numeric_limits<std::int64_t>::min(), 0};
  }
  return Timestamp{seconds, now.nanos};
}

std::set<std::string> removable_names(const std::vector<StoredCopy>& copies) {
  std::set<std::string> names;
  for (const StoredCopy& c : copies) names.insert(c.sha256_hash);
  return names;
}

Result<StorageReport, ContextError> storage_report(const std::filesystem::path& folder) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(folder));
  // Copies left unfinished by a take whose program ended are not kept (and
  // never counted), unless a take is under way now.
  remove_unfinished_copies(state.paths);
  auto total = sum_file_sizes(state.paths.objects_dir);
  if (!total.ok()) return fail(ContextError(std::move(total).error()));
  StorageReport report;
  report.retention_policy = state.config.retention_policy;
  report.stored_bytes = total.value();
  report.removable_copies =
      select_removable_copies(state.ledger.entries, state.config.retention_policy, now_timestamp(),
                              state.paths.objects_dir);
  return report;
}

Result<std::uint64_t, ContextError> remove_copies(const std::filesystem::path& folder,
                                                  const std::vector<StoredCopy>& copies) {
  KS_ASSIGN_OR_RETURN(const ProjectState loaded, load_project_state(folder));
  // No take that keeps copies is under way while the objects lock is held,
  // so none relies on a copy it found stored but has not named in the ledger
  // yet. Under the ledger lock no take can be appended: the rule is worked
  // out from the ledger and policy as they are now, and only copies the user
  // confirmed that are still removable are deleted. The objects lock comes
  // first, as it does for a take.
  KS_ASSIGN_OR_RETURN(LockFile objects_lock, lock_objects(loaded.paths, LockMode::Exclusive));
  auto lock = acquire_lock(loaded.paths.ledger_file);
  if (!lock.ok()) {
    return fail(ledger_lock_failure(std::move(lock).error(), loaded.paths.ledger_file));
  }
  KS_ASSIGN_OR_RETURN(const ProjectState state, load_project_state(folder));
  const std::set<std::string> still_removable =
      removable_names(select_removable_copies(state.ledger.entries, state.config.retention_policy,
                                              now_timestamp(), state.paths.objects_dir));

  std::uint64_t freed = 0;
  for (const StoredCopy& copy : copies) {
    if (!is_object_name(copy.sha256_hash)) continue;
    if (still_removable.find(copy.sha256_hash) == still_removable.end()) continue;
    const std::filesystem::path path = state.paths.objects_dir / copy.sha256_hash;
    if (::unlink(path.c_str()) != 0) {
      IoError e = IoError::from_errno(errno);
      if (e.not_found()) continue;  // already gone
      return fail(ContextError(CoreError::io(path, std::move(e))));
    }
    freed += copy.byte_size;
  }
  release_lock(std::move(lock).value());
  release_lock(std::move(objects_lock));
  return freed;
}

Status<ContextError> save_storage_settings(const std::filesystem::path& folder,
                                           const RetentionPolicy& policy) {
  KS_ASSIGN_OR_RETURN(const ProjectState state, load_project_state(folder));
  // Only the settings the storage dialog edits are taken from `policy`; the
  // milestone fields stay as config.json holds them now, so a milestone a
  // take recorded since the report is not undone.
  return update_project_config(state.paths, [&](ProjectConfig& config) {
    RetentionPolicy& r = config.retention_policy;
    r.store_blobs = policy.store_blobs;
    r.purge_blobs_older_than_days = policy.purge_blobs_older_than_days;
    r.always_keep_latest_versions = policy.always_keep_latest_versions;
  });
}

}  // namespace

std::vector<StoredCopy> select_removable_copies(const std::vector<LedgerEntry>& entries,
                                                const RetentionPolicy& policy, Timestamp now,
                                                const std::filesystem::path& objects_dir) {
  if (!policy.purge_blobs_older_than_days) return {};
  const Timestamp cutoff = cutoff_time(now, *policy.purge_blobs_older_than_days);
  const std::size_t keep_latest = policy.always_keep_latest_versions.value_or(0);

  std::set<std::string> protected_hashes;
  const auto protect = [&](const LedgerEntry& e) {
    for (const ContentReference& ref : e.content_refs) protected_hashes.insert(ref.sha256_hash);
  };

  // The newest takes of each file, by the order of their time texts.
  std::map<std::string, std::vector<const LedgerEntry*>> by_file;
  for (const LedgerEntry& e : entries) {
    for (const ContentReference& ref : e.content_refs)
      by_file[ref.storage.local_path].push_back(&e);
  }
  for (auto& [path, takes] : by_file) {
    std::stable_sort(takes.begin(), takes.end(), [](const LedgerEntry* a, const LedgerEntry* b) {
      return a->timestamp_local > b->timestamp_local;
    });
    const std::size_t n = std::min(keep_latest, takes.size());
    for (std::size_t i = 0; i < n; ++i) protect(*takes[i]);
  }

  // Recent takes, and takes whose time can't be read.
  for (const LedgerEntry& e : entries) {
    const auto t = parse_rfc3339(e.timestamp_local);
    if (t && t->instant < cutoff) continue;
    protect(e);
  }

  std::vector<StoredCopy> candidates;
  std::unordered_map<std::string, std::size_t> index;
  for (const LedgerEntry& e : entries) {
    for (const ContentReference& ref : e.content_refs) {
      auto [it, added] = index.emplace(ref.sha256_hash, candidates.size());
      if (added) candidates.push_back(StoredCopy{ref.sha256_hash, {}, ref.byte_size});
      candidates[it->second].sources.push_back(
          CopySource{e.timestamp_local, ref.storage.local_path});
    }
  }

  std::vector<StoredCopy> removable;
  for (StoredCopy& c : candidates) {
    // A fingerprint that is not an object name is never joined to the folder.
    if (!is_object_name(c.sha256_hash)) continue;
    auto present = is_unlisted_blob_present(protected_hashes, objects_dir, c.sha256_hash);
    if (present.ok() && present.value()) removable.push_back(std::move(c));
  }
  return removable;
}

void run_storage_report_job(JobSender sender, std::filesystem::path folder) {
  auto report = storage_report(folder);
  if (!report.ok()) {
    sender.send(JobResult::StorageReport{fail(std::move(report).error())});
    return;
  }
  sender.send(JobResult::StorageReport{std::move(report).value()});
}

void run_remove_copies_job(JobSender sender, std::filesystem::path folder,
                           std::vector<StoredCopy> copies) {
  auto freed = remove_copies(folder, copies);
  if (!freed.ok()) {
    sender.send(JobResult::CopiesRemoved{fail(std::move(freed).error())});
    return;
  }
  sender.send(JobResult::CopiesRemoved{freed.value()});
}

void run_save_storage_settings_job(JobSender sender, std::filesystem::path folder,
                                   RetentionPolicy policy) {
  auto saved = save_storage_settings(folder, policy);
  if (!saved.ok()) {
    sender.send(JobResult::StorageSettingsSaved{fail(std::move(saved).error())});
    return;
  }
  sender.send(JobResult::StorageSettingsSaved{JobStatus{}});
}

}  // namespace kestrove::gui
