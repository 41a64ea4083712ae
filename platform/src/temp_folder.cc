/*
 * Provides a temporary folder for this user alone, creating it if needed. It lies under
 * XDG_RUNTIME_DIR when that is absolute, otherwise under TMPDIR or /tmp with the effective user id
 * in its name.
 */
#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace kestrove {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

Result<std::filesystem::path, IoError> private_temp_folder() {
  std::filesystem::path folder;
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) {
    folder = *runtime / "kestrove-gui";
  } else {
    const std::filesystem::path base = absolute_env("TMPDIR").value_or("/tmp");
    folder = base / ("kestrove-gui-" + std::to_string(::geteuid()));
  }
  // EEXIST is the usual case after the first run; the checks below decide whether what exists can
  // be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(IoError::from_errno(errno));
  }
  struct stat st;
  // lstat doesn't follow a symbolic link, so one standing here fails the folder test.
  if (::lstat(folder.c_str(), &st) != 0) return fail(IoError::from_errno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return fail(IoError::other(folder.string() + " is not a private folder of this user"));
  }
  // Mode 0755 leaves 055 under this mask and is narrowed to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(IoError::from_errno(errno));
  }
  return folder;
}

}  // namespace kestrove
