#pragma once
// A non-blocking lock owned by one open descriptor of a lock file: exclusive
// (one holder), or shared (any number of shared holders, no exclusive one).
//
// The lock is taken with flock(2), which belongs to the open file description:
// two handles of the same process exclude each other exactly as two processes
// do, and the lock ends when its descriptor is closed (also when the process
// dies). fcntl/lockf locks are never used: they belong to the process and
// would let two threads of one process both "hold" the lock.

#include <filesystem>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

enum class LockMode { Exclusive, Shared };

class FileLock {
 public:
  // Opens the lock file for writing, creating it empty when missing and never
  // truncating it. The lock is not taken yet. Only a regular file will do:
  // a symbolic link, FIFO, device or socket there fails at once, as
  // open_store_file says.
  static Result<FileLock, IoError> open(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Unlocks (when held) and closes the descriptor.
  ~FileLock();

  // One attempt at the lock in `mode`: true when it is now held by this
  // handle, false when another handle holds it in a mode that excludes this
  // one, an error for anything else. Call it on a handle that holds no lock.
  Result<bool, IoError> try_lock(LockMode mode = LockMode::Exclusive);
  // Releases the lock; the descriptor stays open. A failure is ignored: closing
  // the descriptor releases the lock all the same.
  void unlock();
  // Unlocks, then closes the descriptor. Safe to call more than once.
  void close();

  bool is_open() const { return fd_ >= 0; }
  bool is_locked() const { return locked_; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace kestrove
