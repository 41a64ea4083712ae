/*
 * Each job runs its steps in order and sends one result through its JobSender, on failure as well
 * as on success. The work touches two places: the session's own files, guarded by the ledger lock,
 * and registry.json, guarded by the registry lock. Rename and delete let go of the ledger lock
 * before they turn to the registry. The session's files come first, and the registry follows as
 * this computer's list of them. Opening, renaming and deleting therefore treat a registry failure
 * as a warning, while untracking and re-linking report it as the job's own failure.
 */
#include "jobs/session_list_jobs.h"

#include <fmt/format.h>

#include <functional>
#include <set>
#include <vector>

#include "core/entry_builder.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/lock_file.h"
#include "core/pointer_file.h"
#include "core/project_state.h"
#include "core/registry.h"
#include "core/registry_ops.h"
#include "core/store_file.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "jobs/job_files.h"
#include "jobs/store_updates.h"

namespace kestrove::gui {
namespace {

namespace fs = std::filesystem;

// A change of registry.json under the registry lock, from the file as it is
// now. `change` says whether it changed anything; the file is written only
// then.
Status<ContextError> update_registry(const std::function<bool(Registry&)>& change) {
  KS_ASSIGN_OR_RETURN(const fs::path path, registry_path());
  // The lock is taken before the load and kept past the save. Loading first would let another
  // writer's row, saved in between, be overwritten by this older copy.
  auto lock = acquire_lock(path, job_lock_timeout());
  if (!lock.ok()) {
    return fail(with_context(std::move(lock).error(), "failed to acquire the registry lock"));
  }
  auto registry = load_registry(path);
  if (!registry.ok()) {
    return fail(with_context(std::move(registry).error(), "failed to load " + path_text(path)));
  }
  // A callback that returns false leaves the file untouched, as when an already listed session is
  // opened again.
  if (change(registry.value())) {
    if (auto saved = save_registry(path, registry.value()); !saved.ok()) {
      return fail(with_context(std::move(saved).error(), "failed to write " + path_text(path)));
    }
  }
  release_lock(std::move(lock).value());
  return {};
}

// manifest.json as it is now.
Result<WorkManifest, CoreError> read_manifest(const fs::path& path) {
  // Takes no lock itself: both callers already hold the ledger lock. A failed read becomes an io
  // error and a failed parse a malformed-manifest error, both naming the path.
  auto text = read_store_text(path);
  if (!text.ok()) return fail(CoreError::io(path, std::move(text).error()));
  auto manifest = parse_work_manifest(text.value());
  if (!manifest.ok()) return fail(CoreError::malformed_manifest(path, manifest.error().message()));
  return std::move(manifest).value();
}

// Sets the title in manifest.json under the session's ledger lock, from the
// file as it is now, so that a concurrent take or key change is kept.
Result<WorkManifest, ContextError> write_title(const ProjectPaths& paths,
                                               const std::string& title) {
  auto lock = acquire_lock(paths.ledger_file, job_lock_timeout());
  if (!lock.ok()) {
    return fail(ledger_lock_failure(std::move(lock).error(), paths.ledger_file));
  }
  // Only the paths come from the state loaded earlier. Its manifest was read before the lock was
  // held, so writing that one back could undo a newer change.
  KS_ASSIGN_OR_RETURN(WorkManifest manifest, read_manifest(paths.manifest_file));
  manifest.title = title;
  KS_TRY(write_manifest(paths.manifest_file, manifest));
  release_lock(std::move(lock).value());
  // The manifest as written goes back to the caller, which takes the work_id from it to find the
  // registry row.
  return manifest;
}

// Writes the title to manifest.json first and then to the registry row, which only caches it. The
// result is the trimmed name, so " Demo " is stored and reported as "Demo".
Result<std::string, ContextError> rename(const fs::path& folder, const std::string& new_name) {
  const std::string name(trim_white_space(new_name));
  // A name of nothing but white space is empty once trimmed and is refused before the session is
  // loaded.
  if (name.empty()) return fail(JobError::message("session name can't be blank"));
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(folder));
  auto written = write_title(state.paths, name);
  if (!written.ok()) {
    return fail(std::move(written).error().context("failed to write " +
                                                   path_text(state.paths.manifest_file)));
  }
  const std::string work_id = written.value().work_id;
  auto cached = update_registry([&](Registry& registry) {
    for (RegistryEntry& row : registry.projects) {
      if (row.work_id == work_id) {
        row.title = name;
        return true;
      }
    }
    // A session without a registry row is still renamed; there is just no cached name to update.
    return false;
  });
  // The new title is already in manifest.json, so a stale cached name is no reason to report the
  // rename as failed.
  if (!cached.ok()) {
    print_warning("failed to update this project's cached name in the local registry: " +
                  error_full_form(cached.error()));
  }
  return name;
}

// Checks that the folder holds the expected session, appends a signed note of the move, then
// changes the registry path. A failure at any step ends the job, so the path changes only after
// the note is in the ledger.
Result<std::string, ContextError> relink(const fs::path& new_folder, const std::string& work_id,
                                         const std::string& recorded_folder) {
  auto loaded = load_project_state(new_folder);
  if (!loaded.ok()) {
    return fail(
        std::move(loaded).error().context("this folder doesn't look like a Quillcast session"));
  }
  ProjectState& state = loaded.value();
  // This comes before the key is looked up or anything is written, so picking the wrong folder
  // leaves both histories and the registry as they were.
  if (state.manifest.work_id != work_id) return fail(different_session_folder_error());

  KS_ASSIGN_OR_RETURN(SigningIdentity identity, find_signing_key(state.manifest.contributors));
  auto key = parse_signing_key(identity.private_key.view());
  // The raw key text is wiped before the parse result is checked, so it is cleared on the failure
  // path too. Only the parsed key is needed from here on.
  wipe_secret(identity.private_key);
  if (!key.ok()) return fail(JobError(std::move(key).error()));

  // The note names both folders readably; the registry keeps the new one's
  // path byte for byte.
  EntryDraft draft;
  draft.event_type = EventType::ConfigChange;
  draft.notes = "Session folder relocated on this machine, from \"" + lossy_utf8(recorded_folder) +
                "\" to \"" + path_text(new_folder) +
                "\". The signed history above this entry is unaffected \u2014 this only records "
                "where the folder was found afterward.";
  KS_TRY(append_entry(state.paths, state.manifest, identity.contributor.contributor_id, key.value(),
                      std::move(draft), job_lock_timeout()));

  // Unlike in a rename, a failure here fails the job, because the recorded path is the very thing
  // being changed.
  KS_TRY(update_registry([&](Registry& registry) {
    for (RegistryEntry& row : registry.projects) {
      if (row.work_id == work_id) {
        row.project_path = new_folder.native();
        return true;
      }
    }
    return false;
  }));
  return new_folder.native();
}

// The store folder's entries in the order they are removed: everything else
// first, then config.json, then manifest.json, then ledger.jsonl, so that a
// removal that stops part-way leaves the signed history readable. The ledger
// lock file stays until the lock is released.
Result<std::vector<fs::path>, IoError> removal_order(const ProjectPaths& paths) {
  std::error_code ec;
  fs::directory_iterator it(paths.store_dir, ec);
  if (ec) return fail(IoError::from_errno(ec.value()));
  const fs::path lock_file = lock_file_path(paths.ledger_file);
  const std::vector<fs::path> last = {paths.config_file, paths.manifest_file, paths.ledger_file};
  std::vector<fs::path> order;
  std::vector<fs::path> present_last;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The path is rebuilt from store_dir so that it compares equal to the paths in `paths`; path
    // comparison goes by the text, not by the file it leads to.
    const fs::path path = paths.store_dir / it->path().filename();
    if (path == lock_file) continue;
    if (std::find(last.begin(), last.end(), path) == last.end()) order.push_back(path);
  }
  // A failed increment turns the iterator into the end iterator, so the loop can finish as if the
  // listing were complete. Without this check a partial list would be taken for the whole folder.
  if (ec) return fail(IoError::from_errno(ec.value()));
  for (const fs::path& path : last) {
    std::error_code exists_ec;
    // symlink_status looks at the name itself, so a link whose target is gone is still listed for
    // removal. Names that are absent are skipped.
    if (fs::exists(fs::symlink_status(path, exists_ec))) order.push_back(path);
  }
  return order;
}

// Deletes the session's history, keys, pointer file and registry rows.
// `detail` collects the keys that could not be deleted.
Status<ContextError> delete_session(const fs::path& folder, std::optional<std::string>& detail) {
  KS_ASSIGN_OR_RETURN(ProjectState state, load_project_state(folder));
  const ProjectPaths& paths = state.paths;

  // The history is removed only when it is exactly projects/<work_id> of
  // the store, the work_id being one plain folder name.
  const std::string work_id = path_text(paths.store_dir.filename());
  KS_ASSIGN_OR_RETURN(const fs::path root, store_root());
  // The expected path is rebuilt from the last folder name and must match in full. With root /s,
  // /s/projects/w1 passes, but /s/projects/a/w1 gives the name w1, is rebuilt as /s/projects/w1
  // and is refused.
  if (!is_plain_component(work_id) || paths.store_dir != root / "projects" / work_id) {
    return fail(JobError::message("refusing to delete " + path_text(paths.store_dir) +
                                  ": the session's work_id " + debug_quote(work_id) +
                                  " does not name one folder of the store"));
  }
  const std::string remove_context = "failed to remove " + path_text(paths.store_dir);

  // The store folder goes while the ledger lock is held, so no take is
  // appended into a history half removed.
  auto lock = acquire_lock(paths.ledger_file, job_lock_timeout());
  if (!lock.ok()) {
    return fail(ledger_lock_failure(std::move(lock).error(), paths.ledger_file));
  }
  // Keys added since the session was loaded (a key change) go too.
  std::vector<Contributor> contributors = state.manifest.contributors;
  // The list is completed now because manifest.json is gone by the time the keys are deleted. If A
  // was loaded and the file now names A and B, both are kept. A manifest that can't be read leaves
  // the list as first loaded.
  if (auto fresh = read_manifest(paths.manifest_file); fresh.ok()) {
    for (Contributor& c : fresh.value().contributors) {
      const bool known = std::any_of(contributors.begin(), contributors.end(), [&](const auto& k) {
        return k.contributor_id == c.contributor_id;
      });
      if (!known) contributors.push_back(std::move(c));
    }
  }
  auto order = removal_order(paths);
  if (!order.ok()) return fail(JobError(std::move(order).error()).context(remove_context));
  for (const fs::path& path : order.value()) {
    // The first failure stops the delete with every signing key still in place, since keys are
    // deleted only after this loop and the folder's removal.
    if (auto removed = remove_tree(path); !removed.ok()) {
      return fail(JobError(std::move(removed).error()).context(remove_context));
    }
  }
  release_lock(std::move(lock).value());
  // This takes the folder itself and the lock file that removal_order left out.
  if (auto removed = remove_tree(paths.store_dir); !removed.ok()) {
    return fail(JobError(std::move(removed).error()).context(remove_context));
  }

  // Only now that the history is gone are its keys deleted.
  for (const Contributor& c : contributors) {
    auto deleted = delete_private_key(c.contributor_id);
    // One key that can't be deleted doesn't stop the others: the history is already gone, so the
    // rest of the cleanup goes on. Each failure is added to `detail` on its own line.
    if (deleted.ok()) continue;
    const std::string text = fmt::format(
        "failed to delete key for contributor {} ({}) from OS secure storage: {} (you may need to "
        "remove it manually)",
        c.display_name, c.contributor_id, error_full_form(deleted.error()));
    print_warning(text);
    detail = detail ? *detail + "\n" + text : text;
  }

  // A failure here ends the job before the registry is touched, so the session keeps its row.
  if (auto removed = remove_path(paths.pointer_file); !removed.ok()) {
    return fail(JobError(std::move(removed).error())
                    .context("failed to remove " + path_text(paths.pointer_file)));
  }

  if (auto unregistered = unregister_project(work_id, job_lock_timeout()); !unregistered.ok()) {
    print_warning("failed to remove this project from the local registry: " +
                  error_full_form(unregistered.error()));
  }
  return {};
}

}  // namespace

void run_open_project_job(JobSender sender, std::filesystem::path folder) {
  // The session must load before it is registered, so a folder that can't be read as one never
  // gets a row.
  auto state = load_project_state(folder);
  if (!state.ok()) {
    sender.send(JobResult::ProjectOpened{fail(std::move(state).error())});
    return;
  }
  const WorkManifest& manifest = state.value().manifest;
  auto added = update_registry([&](Registry& registry) {
    for (const RegistryEntry& row : registry.projects) {
      // A known work_id keeps its row as it is, even when that row records another folder;
      // changing the path is left to re-linking.
      if (row.work_id == manifest.work_id) return false;
    }
    registry.projects.push_back(
        RegistryEntry{manifest.work_id, folder.native(), manifest.title, now_local_rfc3339()});
    return true;
  });
  // The session has loaded, so it opens even when it could not be added to the list.
  if (!added.ok()) {
    print_warning("failed to add this project to the local registry: " +
                  error_full_form(added.error()));
  }
  sender.send(JobResult::ProjectOpened{folder.native()});
}

void run_untrack_project_job(JobSender sender, std::string work_id) {
  // Works from the work_id alone and loads nothing from the session's folder.
  sender.send(JobResult::ProjectUntracked{unregister_project(work_id, job_lock_timeout())});
}

void run_rename_project_job(JobSender sender, std::filesystem::path folder, std::string new_name) {
  sender.send(JobResult::ProjectRenamed{rename(folder, new_name)});
}

void run_relink_project_job(JobSender sender, std::filesystem::path new_folder, std::string work_id,
                            std::string recorded_folder) {
  sender.send(JobResult::ProjectRelinked{relink(new_folder, work_id, recorded_folder)});
}

void run_delete_project_job(JobSender sender, std::filesystem::path folder) {
  std::optional<std::string> detail;
  JobStatus deleted = delete_session(folder, detail);
  // `detail` travels beside the status, so a delete can succeed and still name keys that are left
  // to remove by hand.
  sender.send(JobResult::ProjectDeleted{std::move(deleted), std::move(detail)});
}

JobError different_session_folder_error() {
  return JobError::message(
      "this folder is linked to a different session's history \u2014 pick the exact folder this "
      "session was moved to, or remove this session from your list instead");
}

}  // namespace kestrove::gui
