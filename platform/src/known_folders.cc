/*
 * Finds the user's home, configuration and desktop folders from the environment, the password
 * database and user-dirs.dirs. The lookups build on each other: desktop_folder needs the home to
 * expand $HOME and the configuration folder to find that file. A lookup with no usable answer
 * gives nullopt. Only the desktop is checked to be an existing folder.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace kestrove {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails here too, as its first character is the terminating null. A relative one
  // would change meaning with the current folder.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, so this is just a starting size.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  // ERANGE means the entry didn't fit. Starting from 16384 bytes, the eighth and last try has
  // 2097152.
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct passwd pw;
    struct passwd* result = nullptr;
    const int rc = getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A lookup can succeed with a null result, meaning the user has no entry.
    if (rc != 0 || result == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] != '/') {
      return std::nullopt;
    }
    return std::filesystem::path(pw.pw_dir);
  }
  return std::nullopt;
}

// One line of user-dirs.dirs, `XDG_DESKTOP_DIR="$HOME/Desktop"` or
// `XDG_DESKTOP_DIR="/abs/path"`, read as the xdg-user-dirs tools write it:
// the value in double quotes, a backslash escaping the next character.
// Nothing when the line sets something else or is not in that form.
std::optional<std::filesystem::path> desktop_entry(std::string_view line,
                                                   const std::filesystem::path& home) {
  std::size_t i = line.find_first_not_of(" \t");
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
  if (i == std::string_view::npos || line.substr(i, kKey.size()) != kKey) return std::nullopt;
  i = line.find_first_not_of(" \t", i + kKey.size());
  // Also rejects longer keys: "XDG_DESKTOP_DIR_OLD" passes the prefix test but has "_" here.
  if (i == std::string_view::npos || line[i] != '=') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos || line[i] != '"') return std::nullopt;
  ++i;
  bool relative = false;
  constexpr std::string_view kHome = "$HOME";
  if (line.substr(i, kHome.size()) == kHome) {
    relative = true;
    i += kHome.size();
    if (i < line.size() && line[i] == '/') {
      // The slash must go, because joining an absolute path to home would discard home:
      // "$HOME/Desktop" leaves "Desktop", giving home / "Desktop".
      ++i;
    } else if (i < line.size() && line[i] != '"') {
      return std::nullopt;  // "$HOMEWORK/…" names no folder under $HOME
    }
  } else if (i >= line.size() || line[i] != '/') {
    return std::nullopt;
  }
  std::string value;
  for (; i < line.size() && line[i] != '"'; ++i) {
    // Stepping over the backslash stores the next character as it is, so an escaped quote doesn't
    // end the value.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  if (i >= line.size()) return std::nullopt;  // no closing quote
  if (!relative) return std::filesystem::path(value);
  return value.empty() ? home : home / value;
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

std::optional<std::filesystem::path> desktop_folder() {
  const auto home = profile_folder();
  if (!home) return std::nullopt;
  // Home itself serves when the file can't be read or has no valid desktop line.
  std::filesystem::path desktop = *home;
  if (const auto config = roaming_app_data_folder()) {
    if (auto text = read_file(*config / "user-dirs.dirs")) {
      std::string_view rest = *text;
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // Without a final newline, `line` has already taken all that was left, and emptying `rest`
        // ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A later valid line overrides an earlier one, as when a shell reads the file.
        if (auto entry = desktop_entry(line, *home)) desktop = std::move(*entry);
      }
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(desktop, ec)) return std::nullopt;
  return desktop;
}

}  // namespace kestrove
