#include "platform/files.h"

#include "platform/random.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrove {
namespace {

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
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace

Result<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(IoError::from_errno(errno));
  UniqueFd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(IoError::other("not a regular file"));
  // Reads of a regular file never block; clear the flag all the same.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened.ok()) return fail(std::move(opened).error());
  UniqueFd fd = std::move(opened).value();
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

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

Status<IoError> sync_dir(const std::filesystem::path& dir) {
  const std::filesystem::path d = dir.empty() ? std::filesystem::path(".") : dir;
  int raw = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return fail(IoError::from_errno(errno));
  UniqueFd fd(raw);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(IoError::from_errno(errno));
  return {};
}

Status<IoError> write_file_atomic(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path dir = path.parent_path();
  const std::filesystem::path tmp = dir / ("." + path.filename().string() + ".tmp-" + hex_suffix());
  int raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (raw < 0) return fail(IoError::from_errno(errno));
  UniqueFd fd(raw);
  auto cleanup = [&](IoError e) -> Status<IoError> {
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  // Keep the permissions of the file being replaced.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd.get(), st.st_mode & 07777);
  if (auto w = write_all(fd.get(), data); !w.ok()) return cleanup(w.error());
  if (::fsync(fd.get()) != 0) return cleanup(IoError::from_errno(errno));
  if (::close(fd.release()) != 0) return cleanup(IoError::from_errno(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return cleanup(IoError::from_errno(errno));
  return sync_dir(dir);
}

}  // namespace kestrove
