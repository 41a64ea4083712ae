#include "core/registry_ops.h"

#include <algorithm>

#include "core/store_file.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "core/utf8.h"
#include "platform/files.h"

namespace kestrove {

Result<std::vector<RegistryEntry>, ContextError> list_registered_projects() {
  KS_ASSIGN_OR_RETURN(const std::filesystem::path path, registry_path());
  auto registry = load_registry(path);
  if (!registry.ok()) {
    return fail(with_context(std::move(registry).error(), "failed to load " + path_text(path)));
  }
  return std::move(registry.value().projects);
}

Status<ContextError> change_registry(const std::function<void(Registry&)>& change,
                                     std::chrono::nanoseconds lock_timeout) {
  KS_ASSIGN_OR_RETURN(const std::filesystem::path path, registry_path());
  auto lock = acquire_lock(path, lock_timeout);
  if (!lock.ok()) {
    return fail(with_context(std::move(lock).error(), "failed to acquire the registry lock"));
  }
  // The lock is released when `lock` goes out of scope, on every way out.
  // Temporary files of registry writes killed before their rename are
  // removed under the lock.
  remove_stale_temp_files(path.parent_path(), {"registry.json"}, kStaleTempFileAge);
  auto registry = load_registry(path);
  if (!registry.ok()) {
    return fail(with_context(std::move(registry).error(), "failed to load " + path_text(path)));
  }
  change(registry.value());
  auto saved = save_registry(path, registry.value());
  release_lock(std::move(lock).value());
  if (!saved.ok()) {
    return fail(with_context(std::move(saved).error(), "failed to write " + path_text(path)));
  }
  return {};
}

Status<ContextError> register_project(std::string_view work_id, const std::filesystem::path& folder,
                                      std::optional<std::string> title,
                                      std::chrono::nanoseconds lock_timeout) {
  return change_registry(
      [&](Registry& registry) {
        registry.projects.push_back(RegistryEntry{std::string(work_id), folder.native(),
                                                  std::move(title), now_local_rfc3339()});
      },
      lock_timeout);
}

Status<ContextError> unregister_project(std::string_view work_id,
                                        std::chrono::nanoseconds lock_timeout) {
  return change_registry(
      [&](Registry& registry) {
        std::erase_if(registry.projects,
                      [&](const RegistryEntry& row) { return row.work_id == work_id; });
      },
      lock_timeout);
}

}  // namespace kestrove
