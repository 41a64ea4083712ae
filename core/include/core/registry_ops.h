#pragma once
// Listing and changing registry.json, the sessions known on this computer.
//
// Every change follows one procedure: take the registry lock, load the file,
// change the rows in memory, save the whole file, release the lock. The lock
// is held from the read to the end of the write, so two changers (threads or
// processes) never lose each other's rows. A registry that fails to load is
// never written. Listing takes no lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/lock_file.h"
#include "core/registry.h"
#include "platform/result.h"

namespace kestrove {

// The rows of registry.json in file order; a missing file gives none.
// Failures: the store-root error unchanged, or "failed to load {path}".
Result<std::vector<RegistryEntry>, ContextError> list_registered_projects();

// Runs `change` on the registry under the registry change procedure. Errors:
// the store-root error unchanged, "failed to acquire the registry lock",
// "failed to load {path}", "failed to write {path}", each around its cause.
// For the jobs that change rows themselves (rename, re-link, open).
Status<ContextError> change_registry(const std::function<void(Registry&)>& change,
                                     std::chrono::nanoseconds lock_timeout = kLockTimeout);

// Appends a row for `folder` (its path byte for byte) with registered_at =
// now; rows already present are not looked at, so the same work_id can be
// listed twice.
Status<ContextError> register_project(std::string_view work_id, const std::filesystem::path& folder,
                                      std::optional<std::string> title,
                                      std::chrono::nanoseconds lock_timeout = kLockTimeout);

// Removes every row whose work_id equals `work_id` byte for byte, keeping the
// order of the others. The file is written back even when nothing matched.
Status<ContextError> unregister_project(std::string_view work_id,
                                        std::chrono::nanoseconds lock_timeout = kLockTimeout);

}  // namespace kestrove
