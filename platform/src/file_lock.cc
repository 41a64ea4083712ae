/*
 * Holds an advisory flock lock through one owned descriptor. open() gets the descriptor, creating
 * the file if needed, but takes no lock; try_lock and unlock work on it afterwards, and the
 * destructor gives up both. A closed or moved-from object has fd_ at -1, which try_lock reports as
 * EBADF and the other calls ignore.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace kestrove {

Result<FileLock, IoError> FileLock::open(const std::filesystem::path& path) {
  // A FIFO here would block an ordinary open for ever, and a symbolic link
  // would make the lock file be created wherever it points.
  auto opened = open_store_file(path, StoreAccess::Write, /*create=*/true);
  if (!opened.ok()) return fail(std::move(opened).error());
  return FileLock(opened->release());
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), locked_(std::exchange(other.locked_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

FileLock::~FileLock() { close(); }

Result<bool, IoError> FileLock::try_lock(LockMode mode) {
  if (fd_ < 0) return fail(IoError::from_errno(EBADF));
  const int operation = mode == LockMode::Shared ? LOCK_SH : LOCK_EX;
  for (;;) {
    // LOCK_NB turns a conflicting lock held elsewhere into EWOULDBLOCK, reported as false rather
    // than as an error.
    if (::flock(fd_, operation | LOCK_NB) == 0) {
      locked_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return fail(IoError::from_errno(errno));
  }
}

void FileLock::unlock() {
  if (fd_ < 0 || !locked_) return;
  ::flock(fd_, LOCK_UN);
  locked_ = false;
}

void FileLock::close() {
  if (fd_ < 0) return;
  // Must come before fd_ is reset, since unlock() does nothing on a negative descriptor.
  unlock();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace kestrove
