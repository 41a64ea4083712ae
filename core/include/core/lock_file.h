#pragma once
// Lock files beside protected store files (registry.json, ledger.jsonl).
//
// Writers of a protected file take the exclusive lock of "<file>.lock" first;
// readers take none. A lock may also be taken shared, by holders that only
// need to keep an exclusive holder out (see lock_objects in blob_store.h).
// A lock belongs to the handle that acquired it, is not re-entrant, and is
// released by unlocking and then closing its handle. The lock file itself
// stays on disk, empty, for the next holder.

#include <chrono>
#include <filesystem>

#include "core/error.h"
#include "platform/file_lock.h"
#include "platform/result.h"

namespace kestrove {

// How long acquire_lock keeps trying before it gives up.
inline constexpr std::chrono::seconds kLockTimeout{10};
// The pause between two attempts.
inline constexpr std::chrono::milliseconds kLockRetryInterval{50};

// A held lock. Dropping it releases the lock (unlock, then close).
class LockFile {
 public:
  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) noexcept = default;

  // The lock file's path ("<protected file>.lock").
  const std::filesystem::path& path() const { return path_; }
  bool is_held() const { return handle_.is_locked(); }

 private:
  friend Result<LockFile, CoreError> acquire_lock(const std::filesystem::path&,
                                                  std::chrono::nanoseconds, LockMode);
  friend void unlock_file(LockFile&);
  friend void release_lock(LockFile);
  LockFile(std::filesystem::path path, FileLock handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}

  std::filesystem::path path_;
  FileLock handle_;
};

// The lock file that guards `protected_file`: ".lock" appended to its last
// component ("ledger.jsonl" -> "ledger.jsonl.lock").
std::filesystem::path lock_file_path(const std::filesystem::path& protected_file);

// Takes the lock guarding `protected_file`, which need not exist, in `mode`
// (exclusive unless said otherwise). The first attempt is immediate; later
// ones follow every 50 ms until `timeout` has passed since the first, then
// CoreError::LockTimeout with the time waited.
// CoreError::Io when the lock file can't be opened (a symbolic link, FIFO or
// anything but a regular file there fails at once) or the lock call fails for
// another reason than the lock being held. Both errors name the lock file.
Result<LockFile, CoreError> acquire_lock(const std::filesystem::path& protected_file,
                                         std::chrono::nanoseconds timeout,
                                         LockMode mode = LockMode::Exclusive);
inline Result<LockFile, CoreError> acquire_lock(const std::filesystem::path& protected_file) {
  return acquire_lock(protected_file, kLockTimeout);
}

// A failure to take the ledger lock of `ledger_file`, as every writer under
// that lock reports it: "failed to acquire the ledger lock for <ledger>"
// and who may be holding it (kLockHolderHint), around `e`.
ContextError ledger_lock_failure(CoreError e, const std::filesystem::path& ledger_file);

// Releases the lock; the handle stays open. Failures are ignored.
void unlock_file(LockFile& lock);
// Unlocks, then closes the handle.
void release_lock(LockFile lock);

// Makes sure a file exists at `path` without changing its contents: an
// existing file is left exactly as it was, a missing one is created empty (and
// its folder flushed). CoreError::Io naming `path` on failure, also when a
// symbolic link, FIFO or anything but a regular file stands there.
Status<CoreError> ensure_file_exists(const std::filesystem::path& path);

}  // namespace kestrove
