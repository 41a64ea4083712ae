/*
 * Runs a caller's callback on a freshly parsed config or manifest between taking and releasing the
 * ledger lock, and hands back the first failure as a ContextError.
 */
#include "jobs/store_updates.h"

#include <utility>

#include "core/entry_builder.h"
#include "core/lock_file.h"
#include "core/store_file.h"
#include "core/utf8.h"

namespace kestrove::gui {

Status<ContextError> update_project_config(const ProjectPaths& paths,
                                           const std::function<void(ProjectConfig&)>& change) {
  auto lock = acquire_lock(paths.ledger_file);
  if (!lock.ok()) return fail(ledger_lock_failure(std::move(lock).error(), paths.ledger_file));
  // A head a crash left behind is moved on by whoever writes under the lock
  // next; should that fail, the next append says so.
  (void)bring_manifest_head_forward(paths);
  auto text = read_utf8_file(paths.config_file);
  if (!text.ok())
    return fail(ContextError(CoreError::io(paths.config_file, std::move(text).error())));
  auto config = deserialize_project_config(text.value(), paths.config_file);
  if (!config.ok()) return fail(ContextError(std::move(config).error()));
  // The callback returns nothing and so can't call off the update: the write follows even if it
  // changed no field.
  change(config.value());
  if (auto w = write_project_config(paths.config_file, config.value()); !w.ok()) {
    return fail(ContextError(std::move(w).error()));
  }
  release_lock(std::move(lock).value());
  return {};
}

Status<ContextError> update_manifest(const ProjectPaths& paths,
                                     const std::function<void(WorkManifest&)>& change) {
  // The same lock as for the config, so updates of a session's two files also exclude each other.
  auto lock = acquire_lock(paths.ledger_file);
  if (!lock.ok()) return fail(ledger_lock_failure(std::move(lock).error(), paths.ledger_file));
  (void)bring_manifest_head_forward(paths);
  // Read only after the head was moved on; an earlier copy would write the old head back.
  auto text = read_utf8_file(paths.manifest_file);
  if (!text.ok()) {
    return fail(ContextError(CoreError::io(paths.manifest_file, std::move(text).error())));
  }
  auto manifest = parse_work_manifest(text.value());
  if (!manifest.ok()) {
    // The parser isn't given the path, so it is added to the message here.
    return fail(ContextError(
        CoreError::malformed_manifest(paths.manifest_file, manifest.error().message())));
  }
  change(manifest.value());
  if (auto w = write_manifest(paths.manifest_file, manifest.value()); !w.ok()) {
    return fail(ContextError(std::move(w).error()));
  }
  // Released only after the write, or another writer could start from the old manifest and undo
  // this change.
  release_lock(std::move(lock).value());
  return {};
}

}  // namespace kestrove::gui
