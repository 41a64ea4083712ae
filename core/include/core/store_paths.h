#pragma once
// Where the central store lives and how one session's paths are formed.
//
//   <root>/registry.json (+ .lock)
//   <root>/projects/<work_id>/{manifest.json, config.json, ledger.jsonl (+ .lock), objects/}
//
// Nothing here creates or reads store files; the functions compute paths and
// has_pointer_file queries the status of one file.

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "platform/result.h"

namespace kestrove {

// The pointer file's name in a session folder, and the default store folder's
// name in the profile folder.
inline constexpr std::string_view kPointerFileName = ".kestrove";

// The seven paths of one session.
struct ProjectPaths {
  std::filesystem::path folder;  // the session folder as the caller gave it
  std::filesystem::path pointer_file;
  std::filesystem::path store_dir;
  std::filesystem::path manifest_file;
  std::filesystem::path config_file;
  std::filesystem::path ledger_file;
  std::filesystem::path objects_dir;

  bool operator==(const ProjectPaths&) const = default;
};

// The store root: $KESTROVE_HOME when set and valid UTF-8 (used as it is, even
// empty or relative), else ".kestrove" in profile_folder() (an absolute $HOME,
// else the password database). Read afresh on every call. Fails with the plain
// message "could not determine the current user's home directory".
Result<std::filesystem::path, ContextError> store_root();

// The store root joined with "registry.json".
Result<std::filesystem::path, ContextError> registry_path();

// The paths of the session whose history is `work_id`. A work_id that is not
// one plain path component (see is_plain_component) is refused before any
// path is built.
Result<ProjectPaths, ContextError> project_paths(const std::filesystem::path& folder,
                                                 std::string_view work_id);

// True when folder/.kestrove, links followed, is a regular file. Any failure
// to look (missing, no access, broken link) gives false.
bool has_pointer_file(const std::filesystem::path& folder);

// True when `name` can be joined to a folder as exactly one entry of it: not
// empty, not "." or "..", and free of "/", "\\", ":" and NUL. Text read from
// store files passes this test before it becomes part of a path.
bool is_plain_component(std::string_view name);

// True for an object store name: 64 lower-case hexadecimal digits.
bool is_object_name(std::string_view name);

// Leaves a successful result untouched; puts `message` around a failure (a
// CoreError, an IoError or a ContextError). `message` is a text or a callable
// returning one; a callable is only run on failure.
template <class T, class E, class M>
Result<T, ContextError> add_error_context(Result<T, E>&& result, M&& message) {
  if (result.ok()) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(result).value();
    }
  }
  ContextError error(std::move(result).error());
  if constexpr (std::is_invocable_v<M>) {
    error.context(std::string(message()));
  } else {
    error.context(std::string(std::forward<M>(message)));
  }
  return fail(std::move(error));
}

}  // namespace kestrove
