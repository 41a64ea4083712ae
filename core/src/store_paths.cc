/*
 * Works out where the store's files lie and checks the names that become parts of those paths.
 * registry_path and project_paths both start from store_root, so KESTROVE_HOME moves them
 * together. Building a path here creates nothing at that path.
 */
#include "core/store_paths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "core/utf8.h"
#include "platform/known_folders.h"

namespace kestrove {

Result<std::filesystem::path, ContextError> store_root() {
  // A value that is not UTF-8 is treated as if it were unset.
  if (const char* env = std::getenv("KESTROVE_HOME"); env && is_valid_utf8(env)) {
    return std::filesystem::path(env);
  }
  auto profile = profile_folder();
  if (!profile) {
    return fail(ContextError::message("could not determine the current user's home directory"));
  }
  return *profile / kPointerFileName;
}

Result<std::filesystem::path, ContextError> registry_path() {
  KS_ASSIGN_OR_RETURN(auto root, store_root());
  return root / "registry.json";
}

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

bool is_object_name(std::string_view name) {
  // Only lowercase hex is accepted, so a SHA-256 digest has a single spelling as a name.
  if (name.size() != 64) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<ProjectPaths, ContextError> project_paths(const std::filesystem::path& folder,
                                                 std::string_view work_id) {
  // Checked before any path is built, because work_id becomes one folder name: ".." or "a/b" would
  // lead elsewhere.
  if (!is_plain_component(work_id)) {
    std::string shown;
    for (char c : short_text(work_id)) {
      // A raw NUL would end the message early wherever it is read as a C string.
      if (c == '\0') {
        shown += "\\0";
      } else {
        shown += c;
      }
    }
    return fail(
        ContextError::message("invalid work_id \"" + shown + "\": it must be a single plain name"));
  }
  KS_ASSIGN_OR_RETURN(auto root, store_root());
  ProjectPaths p;
  p.store_dir = root / "projects" / std::string(work_id);
  p.folder = folder;
  p.pointer_file = folder / kPointerFileName;
  p.manifest_file = p.store_dir / "manifest.json";
  p.config_file = p.store_dir / "config.json";
  p.ledger_file = p.store_dir / "ledger.jsonl";
  p.objects_dir = p.store_dir / "objects";
  return p;
}

bool has_pointer_file(const std::filesystem::path& folder) {
  struct stat st;
  const std::filesystem::path p = folder / kPointerFileName;
  // stat follows symbolic links, so a link to a regular file counts. A failed stat gives false,
  // whatever the reason.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kestrove
