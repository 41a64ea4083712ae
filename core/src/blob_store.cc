#include "core/blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/sha256.h"
#include "core/store_paths.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

// A file up to this size is read whole into memory while it is hashed, and
// written only when its object is missing.
constexpr std::uint64_t kInMemoryBytes = 4 << 20;
// Buffers in flight between the thread that reads and hashes and the one
// that writes.
constexpr size_t kWriteBuffers = 4;
// The written copy's pages are handed to the disk every this many bytes, so
// that the flush at the end has little left to wait for.
constexpr std::uint64_t kWritebackStep = 16 << 20;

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

// Reads from `fd` until `len` bytes are in or the file ends: the count read,
// or the read error.
Result<size_t, IoError> read_some(int fd, char* out, size_t len) {
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::read(fd, out + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Writes the buffers the reading thread fills on a thread of its own, so that
// reading and hashing never wait for writing: filled buffers go one way,
// empty ones come back. Without a thread (none to be had) every buffer is
// written when it is handed over.
class WriteBehind {
 public:
  WriteBehind(int fd, size_t buffer_size) : fd_(fd), buffer_size_(buffer_size) {
    for (size_t k = 0; k < kWriteBuffers; ++k) {
      owned_.push_back(std::make_unique_for_overwrite<char[]>(buffer_size));
      empty_.push_back(owned_.back().get());
    }
    try {
      writer_ = std::thread([this] { write_loop(); });
    } catch (const std::system_error&) {
      // Written on the caller's thread instead.
    }
  }
  ~WriteBehind() { (void)finish(); }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  size_t buffer_size() const { return buffer_size_; }

  // An empty buffer, waiting for one; nullptr once a write has failed.
  char* acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !empty_.empty() || error_; });
    if (error_) return nullptr;
    char* b = empty_.back();
    empty_.pop_back();
    return b;
  }

  // Queues `len` bytes of `buffer` (from acquire) to be written.
  void submit(char* buffer, size_t len) {
    if (!writer_.joinable()) {
      write_one(buffer, len);
      const std::lock_guard lock(mutex_);
      empty_.push_back(buffer);
      return;
    }
    const std::lock_guard lock(mutex_);
    full_.push_back({buffer, len});
    changed_.notify_all();
  }

  // Waits until every buffer is written: the first write failure, if any.
  Status<IoError> finish() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    const std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    return {};
  }

 private:
  void write_loop() {
    for (;;) {
      std::pair<char*, size_t> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || closing_; });
        if (full_.empty()) return;
        job = full_.front();
        full_.pop_front();
      }
      write_one(job.first, job.second);
      const std::lock_guard lock(mutex_);
      empty_.push_back(job.first);
      changed_.notify_all();
    }
  }

  void write_one(const char* buffer, size_t len) {
    {
      const std::lock_guard lock(mutex_);
      if (error_) return;
    }
    auto w = write_all(fd_, std::string_view(buffer, len));
    if (!w.ok()) {
      const std::lock_guard lock(mutex_);
      if (!error_) error_ = w.error();
      changed_.notify_all();
      return;
    }
    written_ += len;
    if (written_ - handed_ >= kWritebackStep) {
      // Start writing these pages out now; fsync waits for the rest.
      ::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(written_ - handed_),
                        SYNC_FILE_RANGE_WRITE);
      handed_ = written_;
    }
  }

  const int fd_;
  const size_t buffer_size_;
  std::vector<std::unique_ptr<char[]>> owned_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char*> empty_;
  std::deque<std::pair<char*, size_t>> full_;
  std::optional<IoError> error_;
  bool closing_ = false;
  std::uint64_t written_ = 0;  // the writing thread's own
  std::uint64_t handed_ = 0;
  std::thread writer_;
};

// Bytes compared at a few places of a file and of a stored object of its size
// before the object is taken to possibly hold the same bytes.
constexpr size_t kProbeBytes = 4096;

// The bytes of `fd` at its start, middle and end (all of it when short);
// nothing when they can't be read whole.
std::optional<std::string> probes(int fd, std::uint64_t size) {
  const std::uint64_t offsets[] = {0, size / 2, size > kProbeBytes ? size - kProbeBytes : 0};
  std::string out;
  for (std::uint64_t at : offsets) {
    const size_t len = static_cast<size_t>(std::min<std::uint64_t>(kProbeBytes, size - at));
    const size_t start = out.size();
    out.resize(start + len);
    size_t got = 0;
    while (got < len) {
      const ssize_t n =
          ::pread(fd, out.data() + start + got, len - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
  }
  return out;
}

// Whether the object of the file open as `src` (of `size` bytes) may be in
// `objects_dir` already: only when a regular file of that size stands there
// under an object name and has the file's bytes at its start, middle and
// end. When the folder or a candidate can't be read, it may.
bool object_may_exist(const std::filesystem::path& objects_dir, int src, std::uint64_t size) {
  DIR* dir = ::opendir(objects_dir.c_str());
  if (!dir) return true;
  std::optional<std::string> ours;
  bool may = false;
  while (const struct dirent* ent = ::readdir(dir)) {
    if (!is_object_name(ent->d_name)) continue;
    if (ent->d_type != DT_UNKNOWN && ent->d_type != DT_REG) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) continue;
    if (!ours) ours = probes(src, size);
    int raw;
    do {
      raw = ::openat(::dirfd(dir), ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    const UniqueFd object(raw);
    const auto theirs = raw < 0 ? std::nullopt : probes(object.get(), size);
    if (!ours || !theirs || *ours == *theirs) {
      may = true;
      break;
    }
  }
  ::closedir(dir);
  return may;
}

// What lies under the object's name: the object with the bytes of `hash`
// (a regular file of its size), nothing, or something else (replaced).
enum class FinalName { Holds, Missing, Other };
Result<FinalName, CoreError> look_at_final_name(const std::filesystem::path& final_path,
                                                const FileHash& hash) {
  struct stat st;
  if (::lstat(final_path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == hash.byte_size) {
      return FinalName::Holds;
    }
    return FinalName::Other;
  }
  IoError e = IoError::from_errno(errno);
  if (!e.not_found()) return fail(CoreError::io(final_path, std::move(e)));
  return FinalName::Missing;
}

// Hashes the rest of `src` without copying it.
Result<FileHash, CoreError> hash_rest(int src, const std::filesystem::path& source, Sha256& sha,
                                      FileHash out) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  for (;;) {
    auto n = read_some(src, buffer.get(), kHashBufferSize);
    if (!n.ok()) return fail(CoreError::io(source, std::move(n).error()));
    if (*n == 0) break;
    sha.update(buffer.get(), *n);
    out.byte_size += *n;
  }
  out.sha256 = hex_lower(sha.finish());
  return out;
}

// Flushes the finished copy and gives it the object's name, unless the
// object turned up meanwhile.
Status<CoreError> keep_copy(UniqueFd dst, TempFile& temp, const std::filesystem::path& objects_dir,
                            const FileHash& hash) {
  const std::filesystem::path final_path = objects_dir / hash.sha256;
  KS_ASSIGN_OR_RETURN(const FinalName there, look_at_final_name(final_path, hash));
  if (there == FinalName::Holds) return {};  // `temp` removes the copy
  if (::fsync(dst.get()) != 0) return fail(CoreError::io(temp.path(), IoError::from_errno(errno)));
  if (::close(dst.release()) != 0) {
    return fail(CoreError::io(temp.path(), IoError::from_errno(errno)));
  }
  // Missing, or something that can't be these bytes (a truncated object, a
  // link): the fresh copy takes the name.
  if (::rename(temp.path().c_str(), final_path.c_str()) != 0) {
    return fail(CoreError::io(final_path, IoError::from_errno(errno)));
  }
  temp.disarm();
  if (auto s = sync_dir(objects_dir); !s.ok()) return fail(CoreError::io(objects_dir, s.error()));
  return {};
}

// Creates the temporary copy's file.
Result<UniqueFd, CoreError> create_temp(const std::filesystem::path& temp_path) {
  UniqueFd dst(
      open_retrying(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (dst.get() < 0) return fail(CoreError::io(temp_path, IoError::from_errno(errno)));
  return dst;
}

// One pass over `src` from its current offset: every chunk is hashed on this
// thread while the one before it is written to the copy on another; the
// copy is kept under the hash's name.
Result<FileHash, CoreError> copy_while_hashing(int src, const std::filesystem::path& source,
                                               const std::filesystem::path& objects_dir,
                                               const std::filesystem::path& temp_path) {
  KS_ASSIGN_OR_RETURN(UniqueFd dst, create_temp(temp_path));
  TempFile temp(temp_path);
  Sha256 sha;
  FileHash out;
  {
    WriteBehind writer(dst.get(), kHashBufferSize);
    for (;;) {
      char* buffer = writer.acquire();
      if (!buffer) break;  // a write failed: finish() says how
      auto n = read_some(src, buffer, writer.buffer_size());
      if (!n.ok()) {
        writer.submit(buffer, 0);
        (void)writer.finish();
        return fail(CoreError::io(source, std::move(n).error()));
      }
      sha.update(buffer, *n);
      out.byte_size += *n;
      writer.submit(buffer, *n);
      if (*n < writer.buffer_size()) break;  // the end of the file
    }
    if (auto written = writer.finish(); !written.ok()) {
      return fail(CoreError::io(temp_path, std::move(written).error()));
    }
  }
  out.sha256 = hex_lower(sha.finish());
  KS_TRY(keep_copy(std::move(dst), temp, objects_dir, out));
  return out;
}

}  // namespace

Result<LockFile, ContextError> lock_objects(const ProjectPaths& paths, LockMode mode,
                                            std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto failed = [&](CoreError e) {
    return with_context(std::move(e), "failed to acquire the lock on the stored copies in " +
                                          path_text(paths.objects_dir));
  };
  // Takes hold the objects lock shared and may follow each other with no
  // gap, which would keep a removal out for good. So a removal first takes
  // the turn lock beside it exclusively and holds it until it has the objects
  // lock; takes pass through the turn lock shared, and a take that comes while
  // a removal waits waits behind it. Both count against one timeout, and a
  // timeout names the objects lock, the one the caller waits for.
  const Clock::time_point start = Clock::now();
  const auto timed_out = [&](const CoreError& e) {
    if (e.kind() != CoreError::Kind::LockTimeout) return e;
    return CoreError::lock_timeout(lock_file_path(paths.objects_dir),
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::max(Clock::now() - start, Clock::duration::zero())));
  };
  auto turn = acquire_lock(paths.store_dir / kObjectsTurnName, timeout, mode);
  if (!turn.ok()) return fail(failed(timed_out(turn.error())));
  const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  auto lock = acquire_lock(paths.objects_dir, std::max(timeout - spent, timeout.zero()), mode);
  release_lock(std::move(turn).value());
  if (!lock.ok()) return fail(failed(timed_out(lock.error())));
  return std::move(lock).value();
}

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
  const UniqueFd src = std::move(opened).value();
  ::posix_fadvise(src.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st;
  if (::fstat(src.get(), &st) != 0) return fail(CoreError::io(source, IoError::from_errno(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);

  if (size <= kInMemoryBytes) {
    // A small file is held while it is hashed; it is written only when its
    // object is missing.
    // One byte more than its size tells whether it grew meanwhile.
    const size_t held = static_cast<size_t>(size) + 1;
    auto bytes = std::make_unique_for_overwrite<char[]>(held);
    auto n = read_some(src.get(), bytes.get(), held);
    if (!n.ok()) return fail(CoreError::io(source, std::move(n).error()));
    Sha256 sha;
    sha.update(bytes.get(), *n);
    FileHash out;
    out.byte_size = *n;
    if (*n == held) {
      // It grew past what is held: the rest is copied as it is read.
      KS_ASSIGN_OR_RETURN(UniqueFd dst, create_temp(temp_path));
      TempFile temp(temp_path);
      if (auto w = write_all(dst.get(), std::string_view(bytes.get(), *n)); !w.ok()) {
        return fail(CoreError::io(temp_path, w.error()));
      }
      auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
      for (;;) {
        auto more = read_some(src.get(), buffer.get(), kHashBufferSize);
        if (!more.ok()) return fail(CoreError::io(source, std::move(more).error()));
        if (*more == 0) break;
        sha.update(buffer.get(), *more);
        if (auto w = write_all(dst.get(), std::string_view(buffer.get(), *more)); !w.ok()) {
          return fail(CoreError::io(temp_path, w.error()));
        }
        out.byte_size += *more;
      }
      out.sha256 = hex_lower(sha.finish());
      KS_TRY(keep_copy(std::move(dst), temp, objects_dir, out));
      return out;
    }
    out.sha256 = hex_lower(sha.finish());
    KS_ASSIGN_OR_RETURN(const FinalName there, look_at_final_name(objects_dir / out.sha256, out));
    if (there == FinalName::Holds) return out;
    KS_ASSIGN_OR_RETURN(UniqueFd dst, create_temp(temp_path));
    TempFile temp(temp_path);
    if (auto w = write_all(dst.get(), std::string_view(bytes.get(), *n)); !w.ok()) {
      return fail(CoreError::io(temp_path, w.error()));
    }
    KS_TRY(keep_copy(std::move(dst), temp, objects_dir, out));
    return out;
  }

  if (object_may_exist(objects_dir, src.get(), size)) {
    // Its object may be there: hash first, and copy only when it is not.
    Sha256 sha;
    KS_ASSIGN_OR_RETURN(const FileHash hashed, hash_rest(src.get(), source, sha, FileHash{}));
    KS_ASSIGN_OR_RETURN(const FinalName there,
                        look_at_final_name(objects_dir / hashed.sha256, hashed));
    if (there == FinalName::Holds) return hashed;
    // The copy is made in a pass of its own, and named by the bytes it got.
    if (::lseek(src.get(), 0, SEEK_SET) != 0) {
      return fail(CoreError::io(source, IoError::from_errno(errno)));
    }
  }
  return copy_while_hashing(src.get(), source, objects_dir, temp_path);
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
