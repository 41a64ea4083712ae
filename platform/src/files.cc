/*
 * Opens, reads, replaces and cleans up files through POSIX descriptors, returning failures as
 * IoError values. Both kinds of open go through open_checked, which accepts regular files only;
 * open_store_file also refuses a symbolic link as the last path component, while open_regular_file
 * follows it. write_file_atomic fills a temporary file beside the target and renames it into
 * place. remove_stale_temp_files recognises leftovers by the name format of atomic_temp_name, so
 * the two must change together.
 */
#include "platform/files.h"

#include "platform/random.h"
#include "platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

namespace kestrove {
namespace {

constexpr std::string_view kTempInfix = ".tmp-";

std::string hex_suffix() {
  std::uint8_t bytes[8];
  std::string s;
  if (!random_bytes(bytes).ok()) {
    // The suffix only has to differ from other writers' temporary names.
    s = std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&s));
    return s;
  }
  static const char* digits = "0123456789abcdef";
  for (auto b : bytes) {
    // High half first, so the byte 0x3f adds "3f" and eight bytes give sixteen digits.
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Eight hexadecimal digits standing for a file name (FNV-1a, 32 bits): the
// part of a temporary name that tells whose it is without growing with it.
std::string name_tag(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  static const char* digits = "0123456789abcdef";
  std::string tag(8, '0');
  // Fills from the right, lowest four bits first, which keeps leading zeros: 0xab becomes
  // "000000ab".
  for (int i = 7; i >= 0; --i, h >>= 4) tag[static_cast<size_t>(i)] = digits[h & 15];
  return tag;
}

// Why a non-regular file at `path` can't be used, from its own status (links
// not followed); nothing when it is a regular file, a folder or missing.
std::optional<IoError> refusal_for(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return IoError::other("a symbolic link, not a regular file");
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
  return IoError::other("not a regular file");
}

Result<UniqueFd, IoError> open_checked(const std::filesystem::path& path, int flags,
                                       unsigned mode) {
  int raw;
  do {
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for its other end; the
    // type check further down then turns it away.
    raw = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    // Saved first because lstat may overwrite errno. If lstat finds nothing to refuse, the
    // original code is still what gets reported.
    const int code = errno;
    // A link refused by O_NOFOLLOW fails as ELOOP, a FIFO without a reader
    // opened for writing as ENXIO: say what stands there instead.
    struct stat st;
    if ((code == ELOOP || code == ENXIO) && ::lstat(path.c_str(), &st) == 0) {
      if (auto refusal = refusal_for(st)) return fail(std::move(*refusal));
    }
    return fail(IoError::from_errno(code));
  }
  UniqueFd fd(raw);
  struct stat st;
  // Asks the open descriptor, not the path, so the answer is about the very file that was opened
  // even if the name has since been given to another.
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  // A folder can be opened read-only without error, so it has to be caught here.
  if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(IoError::other("not a regular file"));
  // I/O on a regular file never blocks; clear the flag all the same.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A file too large for the memory left is a failure to read it, never an
// exception.
Result<std::string, IoError> read_all(UniqueFd fd) {
  // fd is held by value, so the descriptor is closed on every way out, errors included.
  std::string out;
  char buf[1 << 16];
  try {
    for (;;) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(IoError::from_errno(errno));
      }
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return fail(IoError::from_errno(ENOMEM));
  } catch (const std::length_error&) {
    return fail(IoError::from_errno(ENOMEM));
  }
  return out;
}

}  // namespace

// Gives a hidden name such as ".0012abcd.tmp-0123456789abcdef". With a random suffix it is 30
// characters however long the target name is, so a target close to the name length limit still
// gets a usable temporary name.
std::string atomic_temp_name(std::string_view target_name) {
  std::string out = ".";
  out += name_tag(target_name);
  out += kTempInfix;
  out += hex_suffix();
  return out;
}

Result<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path) {
  return open_checked(path, O_RDONLY, 0);
}

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened.ok()) return fail(std::move(opened).error());
  return read_all(std::move(opened).value());
}

// Nothing here truncates: a file opened for Write keeps its old content beyond whatever the caller
// overwrites. `mode` matters only when the call creates the file, and the umask is applied to it.
Result<UniqueFd, IoError> open_store_file(const std::filesystem::path& path, StoreAccess access,
                                          bool create, unsigned mode) {
  int flags = O_NOFOLLOW;
  switch (access) {
    case StoreAccess::Read:
      flags |= O_RDONLY;
      break;
    case StoreAccess::Write:
      flags |= O_WRONLY;
      break;
    case StoreAccess::Append:
      // Read access comes along with appending, so the same descriptor can serve pread_full;
      // O_APPEND puts each write at the current end of the file.
      flags |= O_RDWR | O_APPEND;
      break;
  }
  if (create) flags |= O_CREAT;
  return open_checked(path, flags, mode);
}

Result<std::string, IoError> read_store_file(const std::filesystem::path& path) {
  auto opened = open_store_file(path, StoreAccess::Read);
  if (!opened.ok()) return fail(std::move(opened).error());
  return read_all(std::move(opened).value());
}

// One write may take only part of the data, so the loop drops what was taken and goes on: if 6 of
// 10 bytes go out, the next call starts at the seventh. After an error, some of the data may
// already be written.
Status<IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Returns fewer than n bytes only when the file ends first: asking for 100 bytes at offset 50 of a
// 120-byte file gives 70. pread leaves the descriptor's own position alone.
Result<size_t, IoError> pread_full(int fd, std::uint64_t offset, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

Status<IoError> sync_dir(const std::filesystem::path& dir) {
  // A bare file name has an empty parent_path(), which stands for the current folder; open would
  // fail on an empty string.
  const std::filesystem::path d = dir.empty() ? std::filesystem::path(".") : dir;
  int raw = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return fail(IoError::from_errno(errno));
  UniqueFd fd(raw);
  // EINVAL means the file system can't sync a folder, which counts as success.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(IoError::from_errno(errno));
  return {};
}

// The order matters: data is written and synced before the rename, so a reader finds either the
// old content or the complete new one. Syncing the folder last makes the rename itself durable. An
// error from that last step comes when the new file is already in place.
Status<IoError> write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path dir = path.parent_path();
  // In the target's own folder because rename can't move a file across file systems.
  const std::filesystem::path tmp = dir / atomic_temp_name(path.filename().string());
  // O_EXCL fails on a name already taken instead of writing into that file.
  int raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (raw < 0) return fail(IoError::from_errno(errno));
  UniqueFd fd(raw);
  auto cleanup = [&](IoError e) -> Status<IoError> {
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  // Keep the permissions of the file being replaced.
  struct stat st;
  // fchmod ignores the umask. With umask 022, replacing a 0600 file keeps 0600, while a new file
  // stays at 0644.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd.get(), st.st_mode & 07777);
  if (auto w = write_all(fd.get(), data); !w.ok()) return cleanup(w.error());
  if (::fsync(fd.get()) != 0) return cleanup(IoError::from_errno(errno));
  // release() gives up ownership first, so the descriptor isn't closed a second time, and an error
  // reported only at close still stops the rename.
  if (::close(fd.release()) != 0) return cleanup(IoError::from_errno(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return cleanup(IoError::from_errno(errno));
  return sync_dir(dir);
}

// Counts the files actually deleted; entries that can't be examined or removed are passed over.
// The name test runs first, which spares a status call for each entry it rejects.
size_t remove_files_where(const std::filesystem::path& dir,
                          const std::function<bool(std::string_view name)>& named,
                          const std::function<bool(const struct stat& status)>& chosen) {
  int raw = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return 0;
  // On success the listing owns raw and closedir closes it; only a failure leaves it to be closed
  // by hand.
  DIR* listing = ::fdopendir(raw);
  if (!listing) {
    ::close(raw);
    return 0;
  }
  size_t removed = 0;
  while (const struct dirent* ent = ::readdir(listing)) {
    const std::string_view name = ent->d_name;
    if (name == "." || name == ".." || !named(name)) continue;
    struct stat st;
    // Not following links makes a symbolic link show as itself, so the regular-file test below
    // skips it.
    if (::fstatat(::dirfd(listing), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // An empty `chosen` accepts every regular file whose name passed.
    if (!S_ISREG(st.st_mode) || (chosen && !chosen(st))) continue;
    if (::unlinkat(::dirfd(listing), ent->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

size_t remove_stale_temp_files(const std::filesystem::path& dir,
                               std::initializer_list<std::string_view> names,
                               std::chrono::seconds min_age) {
  // ".<tag>.tmp-<suffix>", or ".<name>.tmp-<suffix>" as earlier versions
  // named them, for one of `names`.
  const auto ours = [&](std::string_view entry) {
    if (!entry.starts_with('.')) return false;
    entry.remove_prefix(1);
    const auto named = [&](std::string_view head) {
      // The strict comparison demands a suffix of at least one character: for the head "notes",
      // "notes.tmp-1" has 11 characters against 10 and matches, but "notes.tmp-" doesn't.
      return entry.size() > head.size() + kTempInfix.size() && entry.starts_with(head) &&
             entry.substr(head.size()).starts_with(kTempInfix);
    };
    for (std::string_view name : names) {
      if (named(name_tag(name)) || named(name)) return true;
    }
    return false;
  };
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The age limit spares files that a running write_file_atomic may still need, whose rename would
  // fail without them. With a min_age of 60, a file 59 seconds old stays and one of 60 goes.
  return remove_files_where(dir, ours, [&](const struct stat& st) {
    // A clock set back makes every file look new: then nothing is removed.
    return now.tv_sec - st.st_mtim.tv_sec >= min_age.count();
  });
}

}  // namespace kestrove
