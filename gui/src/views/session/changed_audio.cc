#include "views/session/changed_audio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "core/file_classify.h"
#include "core/utf8.h"

namespace kestrove::gui {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The names in a folder, "." and ".." left out. The folder stays open (as
// `fd`) for looking at the names.
struct Listing {
  int fd = -1;
  std::vector<std::string> names;
  ~Listing() {
    if (fd >= 0) ::close(fd);
  }
};

// Lists `folder` into `out`; the error when it can't be listed whole.
std::optional<IoError> list_folder(const std::filesystem::path& folder, Listing& out) {
  out.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.fd < 0) return IoError::from_errno(errno);
  const int dup_fd = ::dup(out.fd);
  if (dup_fd < 0) return IoError::from_errno(errno);
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(dup_fd);
    return IoError::from_errno(e);
  }
  std::optional<IoError> failed;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) failed = IoError::from_errno(errno);
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.names.emplace_back(name);
  }
  ::closedir(dir);
  return failed;
}

bool later_than(const struct stat& st, const Timestamp& since) {
  const Timestamp modified{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                           static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  return modified > since;
}

}  // namespace

bool is_audio_folder_name(std::string_view name) {
  return std::any_of(kAudioFolderNames.begin(), kAudioFolderNames.end(),
                     [name](std::string_view known) { return equals_ascii_nocase(name, known); });
}

std::optional<Timestamp> newest_take_time(const std::vector<LedgerEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const EventType t = it->event_type;
    if (t != EventType::SessionSave && t != EventType::BounceExport &&
        t != EventType::ManualCheckpoint) {
      continue;
    }
    const auto parsed = parse_rfc3339(it->timestamp_local);
    if (!parsed) return std::nullopt;
    return parsed->instant;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> find_changed_audio_files(
    const std::filesystem::path& folder, const std::optional<Timestamp>& since,
    std::vector<UnreadablePath>* unreadable) {
  // Each file as its components below the session folder: its name alone,
  // or its subfolder and its name. Sorting these orders the paths component
  // by component, without building them first.
  struct Found {
    std::string first;
    std::string second;  // empty for a file of the session folder itself
  };
  std::vector<Found> found;
  const auto cannot_read = [&](std::filesystem::path path, IoError why) {
    if (unreadable) unreadable->push_back(UnreadablePath{std::move(path), std::move(why)});
  };
  auto scan = [&](const std::string* sub, const Listing& listing) {
    for (const std::string& name : listing.names) {
      const auto extension = file_name_extension(name);
      if (!extension || classify_extension(*extension) != ContentType::AudioBounce) continue;
      struct stat st {};
      if (::fstatat(listing.fd, name.c_str(), &st, 0) != 0) {  // links followed
        cannot_read(sub == nullptr ? folder / name : folder / *sub / name,
                    IoError::from_errno(errno));
        continue;
      }
      if (S_ISDIR(st.st_mode)) continue;
      if (since && !later_than(st, *since)) continue;
      if (sub == nullptr) {
        found.push_back(Found{name, {}});
      } else {
        found.push_back(Found{*sub, name});
      }
    }
  };
  std::vector<std::filesystem::path> out;
  Listing top;
  if (auto failed = list_folder(folder, top)) {
    cannot_read(folder, std::move(*failed));
    return out;
  }
  scan(nullptr, top);
  for (const std::string& name : top.names) {
    if (!is_valid_utf8(name) || !is_audio_folder_name(name)) continue;
    struct stat st {};
    if (::fstatat(top.fd, name.c_str(), &st, 0) != 0) {
      cannot_read(folder / name, IoError::from_errno(errno));
      continue;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    Listing inner;
    if (auto failed = list_folder(folder / name, inner)) {
      cannot_read(folder / name, std::move(*failed));
      continue;
    }
    scan(&name, inner);
  }
  // A name is a file or a folder, never both, so a file of the session folder
  // and a subfolder never share their first component.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
  out.reserve(found.size());
  for (const Found& f : found) {
    out.push_back(f.second.empty() ? folder / f.first : folder / f.first / f.second);
  }
  return out;
}

}  // namespace kestrove::gui
