#include "core/project_state.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/pointer_file.h"
#include "core/store_file.h"
#include "core/utf8.h"

namespace kestrove {
namespace {

// The status of `path`, links followed: absent when it does not exist, an
// error for any other failure to look.
Result<std::optional<struct stat>, CoreError> status_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  IoError e = IoError::from_errno(errno);
  if (e.not_found()) return std::optional<struct stat>();
  return fail(CoreError::io(path, std::move(e)));
}

ContextError load_failure(CoreError e, const std::filesystem::path& path) {
  return with_context(std::move(e), "failed to load " + path_text(path));
}

// The session's paths under `root`, as project_paths forms them under the
// store the environment names.
Result<ProjectPaths, ContextError> paths_under(const std::filesystem::path& root,
                                               const std::filesystem::path& folder,
                                               const std::string& work_id) {
  // A work_id that is not one plain name is refused, with project_paths' own
  // words, before it touches a path.
  if (!is_plain_component(work_id)) return project_paths(folder, work_id);
  ProjectPaths p;
  p.store_dir = root / "projects" / work_id;
  p.folder = folder;
  p.pointer_file = folder / kPointerFileName;
  p.manifest_file = p.store_dir / "manifest.json";
  p.config_file = p.store_dir / "config.json";
  p.ledger_file = p.store_dir / "ledger.jsonl";
  p.objects_dir = p.store_dir / "objects";
  return p;
}

Result<ProjectState, ContextError> load_state(const std::filesystem::path& folder,
                                              const std::filesystem::path& root, LedgerLoad load) {
  const std::filesystem::path pointer = folder / kPointerFileName;
  KS_ASSIGN_OR_RETURN(auto pointer_status, status_of(pointer));
  if (!pointer_status || !S_ISREG(pointer_status->st_mode)) {
    const std::string f = path_text(folder);
    return fail(ContextError::message(
        f + " is not a kestrove project (open this folder with New session first)"));
  }

  KS_ASSIGN_OR_RETURN(ProjectPointer ptr, read_pointer_file(pointer));
  KS_ASSIGN_OR_RETURN(ProjectPaths paths, paths_under(root, folder, ptr.work_id));

  KS_ASSIGN_OR_RETURN(auto store_status, status_of(paths.store_dir));
  if (!store_status || !S_ISDIR(store_status->st_mode)) {
    return fail(ContextError::message(
        path_text(pointer) + " points to kestrove history at " + path_text(paths.store_dir) +
        " (work_id " + short_text(ptr.work_id) +
        "), but that central directory doesn't exist. This usually means ~/.kestrove was moved, "
        "deleted, or wasn't restored along with this project folder from a backup. If you have "
        "an evidence pack of this project, check it with the steps in its verify.txt."));
  }

  auto manifest_text = read_store_text(paths.manifest_file);
  if (!manifest_text.ok()) {
    return fail(load_failure(CoreError::io(paths.manifest_file, std::move(manifest_text).error()),
                             paths.manifest_file));
  }
  auto manifest = parse_work_manifest(manifest_text.value());
  if (!manifest.ok()) {
    return fail(
        load_failure(CoreError::malformed_manifest(paths.manifest_file, manifest.error().message()),
                     paths.manifest_file));
  }

  auto config_text = read_store_text(paths.config_file);
  if (!config_text.ok()) {
    return fail(load_failure(CoreError::io(paths.config_file, std::move(config_text).error()),
                             paths.config_file));
  }
  auto config = deserialize_project_config(config_text.value(), paths.config_file);
  if (!config.ok()) return fail(load_failure(std::move(config).error(), paths.config_file));

  const auto read_failure = [&](CoreError e) {
    return with_context(std::move(e), "failed to read " + path_text(paths.ledger_file));
  };
  Result<LedgerRead, CoreError> ledger = LedgerRead{};
  if (load == LedgerLoad::Whole) {
    ledger = read_ledger(paths.ledger_file);
  } else if (auto tail = read_ledger_tail(paths.ledger_file); tail.ok()) {
    ledger.value().incomplete_tail = std::move(tail).value();
  } else {
    return fail(read_failure(std::move(tail).error()));
  }
  if (!ledger.ok()) return fail(read_failure(std::move(ledger).error()));

  return ProjectState{std::move(config).value(), std::move(paths), std::move(manifest).value(),
                      std::move(ledger).value()};
}

}  // namespace

Result<ProjectState, ContextError> load_project_state(const std::filesystem::path& folder) {
  return load_project_state(folder, LedgerLoad::Whole);
}

Result<ProjectState, ContextError> load_project_state(const std::filesystem::path& folder,
                                                      LedgerLoad ledger) {
  KS_ASSIGN_OR_RETURN(std::filesystem::path root, store_root());
  return load_project_state(folder, root, ledger);
}

Result<ProjectState, ContextError> load_project_state(const std::filesystem::path& folder,
                                                      const std::filesystem::path& root,
                                                      LedgerLoad ledger) {
  return out_of_memory_as_error(
      [&] { return load_state(folder, root, ledger); },
      [&](IoError e) {
        return ContextError(std::move(e)).context("failed to load " + path_text(folder));
      });
}

}  // namespace kestrove
