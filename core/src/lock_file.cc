/*
 * Takes a lock on a separate file beside the protected one, polling until a timeout, and gives it
 * back; it also creates a missing file durably. acquire_lock hands its caller a LockFile that owns
 * the open handle, which release_lock takes by value, unlocks and then closes. The lock functions
 * never open the protected file itself.
 */
#include "core/lock_file.h"

#include <thread>

#include "core/utf8.h"
#include "platform/files.h"

namespace kestrove {

ContextError ledger_lock_failure(CoreError e, const std::filesystem::path& ledger_file) {
  return with_context(std::move(e), "failed to acquire the ledger lock for " +
                                        path_text(ledger_file) + " " +
                                        std::string(kLockHolderHint));
}

// Appends to the whole name rather than replacing the extension, so `a.json` gives `a.json.lock`
// and can't share a lock with `a.txt`.
std::filesystem::path lock_file_path(const std::filesystem::path& protected_file) {
  std::filesystem::path p = protected_file;
  p += ".lock";
  return p;
}

Result<LockFile, CoreError> acquire_lock(const std::filesystem::path& protected_file,
                                         std::chrono::nanoseconds timeout, LockMode mode) {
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
    auto got = handle.try_lock(mode);
    if (!got.ok()) return fail(CoreError::io(std::move(path), std::move(got).error()));
    if (got.value()) return LockFile(std::move(path), std::move(handle));
    // The deadline is tested only after a failed try, so a zero timeout still makes one attempt.
    // The sleep isn't cut to the time left, so the wait can run past the timeout.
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
  // folder. Append access: nothing is ever overwritten, nothing truncated.
  // A symbolic link, FIFO or other non-regular file there is refused.
  auto existing = open_store_file(path, StoreAccess::Append);
  if (existing.ok()) return {};
  // Only a missing file leads on to creation; another failure is reported as it is.
  if (!existing.error().not_found()) return fail(CoreError::io(path, std::move(existing).error()));
  auto created = open_store_file(path, StoreAccess::Append, /*create=*/true);
  if (!created.ok()) return fail(CoreError::io(path, std::move(created).error()));
  if (auto s = sync_dir(path.parent_path()); !s.ok()) return fail(CoreError::io(path, s.error()));
  return {};
}

}  // namespace kestrove
