/*
 * Sorts files by their name extension into DAW sessions, audio, MIDI and the rest, and inspects
 * folders by listing project files, testing for a file or adding up sizes. An extension is cut
 * from the name, lower-cased and looked up in constant tables. The folder walks own their stream
 * through DirPtr and return system errors as values. A missing path is an ordinary answer to
 * is_file_in() and sum_file_sizes(), but a failure for list_daw_project_files().
 */
#include "core/file_classify.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/store_paths.h"
#include "core/utf8.h"

namespace kestrove {
namespace {

struct DawRow {
  std::string_view extension;
  std::string_view daw;
};

// Keys must be lower case and without the dot: only the text being looked up is lower-cased.
// Several extensions may share one name.
constexpr std::array<DawRow, 9> kDawProjectTable{{
    {"rpp", "Reaper"},
    {"als", "Ableton Live"},
    {"ardour", "Ardour"},
    {"ptx", "Pro Tools"},
    {"ptf", "Pro Tools"},
    {"logicx", "Logic Pro"},
    {"cpr", "Cubase"},
    {"reason", "Reason"},
    {"rns", "Reason"},
}};

constexpr std::array<std::string_view, 7> kAudioExtensions{"wav", "aiff", "aif", "flac",
                                                           "mp3", "m4a",  "ogg"};
constexpr std::array<std::string_view, 2> kMidiExtensions{"mid", "midi"};

// Changes A to Z only, whatever the locale, so the bytes of multi-byte characters stay intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

// Closes a directory stream when it goes out of scope.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool is_dot_entry(const char* name) {
  // Each character is read only once the one before it is known not to end the name.
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::optional<std::string> file_name_extension(std::string_view name) {
  // Needs its own test: the last dot of ".." is at index 1, so the check for a leading dot would
  // let it through.
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".wav" has none, while "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return std::string(ext);
}

std::optional<std::string> path_extension(const std::filesystem::path& path) {
  return file_name_extension(path.filename().native());
}

// The returned view points into the constant table, so it stays valid after the argument is gone.
std::optional<std::string_view> daw_name_for_extension(std::string_view extension) {
  const std::string ext = ascii_lower(extension);
  for (const auto& row : kDawProjectTable) {
    if (row.extension == ext) return row.daw;
  }
  return std::nullopt;
}

ContentType classify_extension(std::string_view extension) {
  // No extension is in two tables, so the order of these tests does not change the result.
  if (daw_name_for_extension(extension)) return ContentType::DawSession;
  const std::string ext = ascii_lower(extension);
  if (contains(kAudioExtensions, ext)) return ContentType::AudioBounce;
  if (contains(kMidiExtensions, ext)) return ContentType::Midi;
  return ContentType::Other;
}

Result<std::vector<std::filesystem::path>, ContextError> list_daw_project_files(
    const std::filesystem::path& folder, std::vector<UnreadablePath>* unreadable) {
  // An empty path stands for the current folder, which opendir() would refuse as "".
  DirPtr dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) {
    return fail(with_context(ContextError(IoError::from_errno(errno)),
                             "failed to read project root " + path_text(folder)));
  }
  std::vector<std::filesystem::path> found;
  for (;;) {
    // readdir() returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before every call.
    errno = 0;
    const dirent* ent = ::readdir(dir.get());
    if (!ent) {
      if (errno != 0) return fail(ContextError(IoError::from_errno(errno)));
      break;
    }
    if (is_dot_entry(ent->d_name)) continue;
    auto ext = file_name_extension(ent->d_name);
    if (!ext || !daw_name_for_extension(*ext)) continue;
    std::filesystem::path p = folder / ent->d_name;
    struct stat st;
    // An entry that vanished meanwhile, a link to nothing or a looping link
    // is no project file to capture: skipping it keeps one odd entry from
    // failing every take of the session. The caller may still name it.
    if (::fstatat(::dirfd(dir.get()), ent->d_name, &st, 0) != 0) {
      // With a null `unreadable`, such entries are dropped without a trace.
      if (unreadable)
        unreadable->push_back(UnreadablePath{std::move(p), IoError::from_errno(errno)});
      continue;
    }
    // The flag 0 above follows links, so a link to a folder is skipped like a folder and a link to
    // a file is kept.
    if (S_ISDIR(st.st_mode)) continue;
    found.push_back(std::move(p));
  }
  // readdir() gives no fixed order; sorting by the bytes of the name makes the result repeatable,
  // with "B" before "a".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  return found;
}

Result<bool, CoreError> is_file_in(const std::filesystem::path& folder, std::string_view name) {
  // A name that is not a plain component answers false before the disk is touched.
  if (!is_plain_component(name)) return false;
  std::filesystem::path p = folder / std::string(name);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.not_found()) return false;
    return fail(CoreError::io(std::move(p), std::move(e)));
  }
  // Anything but a folder counts as a file here, links being followed.
  return !S_ISDIR(st.st_mode);
}

Result<std::uint64_t, CoreError> sum_file_sizes(const std::filesystem::path& folder) {
  const std::filesystem::path shown = folder;
  struct stat st;
  // Looking before opening lets a missing folder, or a path that is no folder, add up to 0 instead
  // of failing.
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.not_found()) return std::uint64_t{0};
    return fail(CoreError::io(shown, std::move(e)));
  }
  if (!S_ISDIR(st.st_mode)) return std::uint64_t{0};
  DirPtr dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return fail(CoreError::io(shown, IoError::from_errno(errno)));
  std::uint64_t total = 0;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir.get());
    if (!ent) {
      if (errno != 0) return fail(CoreError::io(shown, IoError::from_errno(errno)));
      break;
    }
    if (is_dot_entry(ent->d_name)) continue;
    if (std::string_view(ent->d_name).starts_with(".tmp-")) continue;
    // Saves a stat call for entries known not to be regular files. DT_UNKNOWN means the file
    // system did not say, so the mode below decides.
    if (ent->d_type != DT_UNKNOWN && ent->d_type != DT_REG) continue;
    if (::fstatat(::dirfd(dir.get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      IoError e = IoError::from_errno(errno);
      if (e.not_found()) continue;  // removed while listed
      return fail(CoreError::io(shown, std::move(e)));
    }
    if (!S_ISREG(st.st_mode)) continue;
    total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// A listed name answers false without looking at the disk; the folder is asked only about the
// others.
Result<bool, CoreError> is_unlisted_blob_present(const std::set<std::string>& names,
                                                 const std::filesystem::path& objects_folder,
                                                 std::string_view name) {
  if (names.find(std::string(name)) != names.end()) return false;
  return is_file_in(objects_folder, name);
}

std::string format_byte_size(std::uint64_t bytes) {
  static constexpr std::array<std::string_view, 5> kUnits{"B", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return fmt::format("{} {}", bytes, kUnits[0]);
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 1;
  // Stops at the last unit, so larger sizes just grow in TB. 1536 bytes leave the loop at once as
  // "1.5 KB".
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace kestrove
