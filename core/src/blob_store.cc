#include "core/blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "core/sha256.h"
#include "core/uuid.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Removes the unfinished copy on every way out that did not rename it.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (armed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void disarm() { armed_ = false; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

}  // namespace

Result<FileHash, CoreError> hash_and_store_file(const std::filesystem::path& source,
                                                const std::filesystem::path& objects_dir) {
  std::error_code ec;
  const bool created = std::filesystem::create_directories(objects_dir, ec);
  if (ec) return fail(CoreError::io(objects_dir, IoError::from_errno(ec.value())));
  if (created) {
    // The new folder's own entry must survive a crash along with the copy.
    if (auto s = sync_dir(objects_dir.parent_path()); !s.ok()) {
      return fail(CoreError::io(objects_dir, s.error()));
    }
  }

  auto uuid = new_uuid_v4();
  if (!uuid.ok()) return fail(CoreError::io(objects_dir, std::move(uuid).error()));
  const std::filesystem::path temp_path =
      objects_dir / (std::string(kTempObjectPrefix) + uuid.value());

  auto opened = open_regular_file(source);
  if (!opened.ok()) return fail(CoreError::io(source, std::move(opened).error()));
  UniqueFd src = std::move(opened).value();
  ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  UniqueFd dst(
      open_retrying(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (dst.get() < 0) return fail(CoreError::io(temp_path, IoError::from_errno(errno)));
  TempFile temp(temp_path);

  auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  Sha256 sha;
  FileHash out;
  for (;;) {
    ssize_t n = ::read(src.get(), buffer.get(), kHashBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io(source, IoError::from_errno(errno)));
    }
    if (n == 0) break;
    const auto len = static_cast<size_t>(n);
    sha.update(buffer.get(), len);
    if (auto w = write_all(dst.get(), std::string_view(buffer.get(), len)); !w.ok()) {
      return fail(CoreError::io(temp_path, w.error()));
    }
    out.byte_size += len;
  }
  out.sha256 = hex_lower(sha.finish());

  ::close(src.release());

  // Look for the object before flushing: a file signed again unchanged finds
  // its object, and its redundant copy is dropped without ever reaching the
  // disk.
  const std::filesystem::path final_path = objects_dir / out.sha256;
  struct stat st;
  if (::lstat(final_path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == out.byte_size) {
      return out;  // the object already holds these bytes; `temp` removes the copy
    }
  } else if (IoError e = IoError::from_errno(errno); !e.not_found()) {
    return fail(CoreError::io(final_path, std::move(e)));
  }

  if (::fsync(dst.get()) != 0) return fail(CoreError::io(temp_path, IoError::from_errno(errno)));
  if (::close(dst.release()) != 0) {
    return fail(CoreError::io(temp_path, IoError::from_errno(errno)));
  }
  // Missing, or something that can't be these bytes (a truncated object, a
  // link): the fresh copy takes the name.
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    return fail(CoreError::io(final_path, IoError::from_errno(errno)));
  }
  temp.disarm();
  if (auto s = sync_dir(objects_dir); !s.ok()) return fail(CoreError::io(objects_dir, s.error()));
  return out;
}

std::optional<std::uint64_t> storage_milestone_to_announce(std::uint64_t total_bytes,
                                                           const RetentionPolicy& retention) {
  const std::uint64_t gb = total_bytes >> 30;
  std::optional<std::uint64_t> best;
  for (std::uint64_t m : retention.storage_milestones_gb) {
    if (m > gb) continue;
    if (retention.last_notified_milestone_gb && m <= *retention.last_notified_milestone_gb) {
      continue;
    }
    if (!best || m > *best) best = m;
  }
  return best;
}

}  // namespace kestrove
