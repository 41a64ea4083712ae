#include "core/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/files.h"

namespace kestrove {

std::filesystem::path lock_file_path(const std::filesystem::path& protected_file) {
  std::filesystem::path p = protected_file;
  p += ".lock";
  return p;
}

Result<LockFile, CoreError> acquire_lock(const std::filesystem::path& protected_file,
                                         std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  std::filesystem::path path = lock_file_path(protected_file);
  auto opened = FileLock::open(path);
  if (!opened.ok()) return fail(CoreError::io(std::move(path), std::move(opened).error()));
  FileLock handle = std::move(opened).value();

  const Clock::time_point start = Clock::now();
  auto elapsed = [&] {
    auto d = Clock::now() - start;
    return d < Clock::duration::zero() ? std::chrono::nanoseconds(0)
                                       : std::chrono::duration_cast<std::chrono::nanoseconds>(d);
  };
  for (;;) {
    auto got = handle.try_lock();
    if (!got.ok()) return fail(CoreError::io(std::move(path), std::move(got).error()));
    if (got.value()) return LockFile(std::move(path), std::move(handle));
    if (elapsed() >= timeout) {
      auto waited = elapsed();
      handle.close();
      return fail(CoreError::lock_timeout(std::move(path), waited));
    }
    std::this_thread::sleep_for(kLockRetryInterval);
  }
}

void unlock_file(LockFile& lock) { lock.handle_.unlock(); }

void release_lock(LockFile lock) {
  unlock_file(lock);
  lock.handle_.close();
}

Status<CoreError> ensure_file_exists(const std::filesystem::path& path) {
  // Open an existing file first, so that only a real creation flushes the
  // folder. O_APPEND: nothing is ever overwritten, nothing truncated.
  // A dangling symbolic link reads as missing yet can't be created through
  // O_EXCL: after a few rounds its EEXIST is the answer.
  for (int round = 0;; ++round) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return {};
    }
    if (errno == EINTR) continue;
    if (errno != ENOENT) return fail(CoreError::io(path, IoError::from_errno(errno)));
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if ((errno == EEXIST && round < 3) || errno == EINTR) continue;  // created meanwhile
      return fail(CoreError::io(path, IoError::from_errno(errno)));
    }
    ::close(fd);
    if (auto s = sync_dir(path.parent_path()); !s.ok()) return fail(CoreError::io(path, s.error()));
    return {};
  }
}

}  // namespace kestrove
