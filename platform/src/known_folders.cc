#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrove {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct passwd pw;
    struct passwd* result = nullptr;
    const int rc = getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || result == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] != '/') {
      return std::nullopt;
    }
    return std::filesystem::path(pw.pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() {
  if (auto home = absolute_env("HOME")) return home;
  return home_from_passwd();
}

std::optional<std::filesystem::path> roaming_app_data_folder() {
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return config;
  if (auto home = profile_folder()) return *home / ".config";
  return std::nullopt;
}

}  // namespace kestrove
