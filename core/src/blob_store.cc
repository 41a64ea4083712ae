#include "core/blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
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
// that writes or compares.
constexpr size_t kHandOffBuffers = 4;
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

// Opens a new file at `path` to write a copy into; never through a link,
// never over a file that is there.
int open_named_copy(const std::filesystem::path& path) {
  return open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Copies the whole of `from`, read from its start, to `to`.
Status<IoError> copy_whole_file(int from, int to) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  for (std::uint64_t at = 0;;) {
    KS_ASSIGN_OR_RETURN(const size_t n, pread_full(from, at, buffer.get(), kHashBufferSize));
    KS_TRY(write_all(to, std::string_view(buffer.get(), n)));
    if (n < kHashBufferSize) return {};
    at += n;
  }
}

// The copy being written into the object store. Where the file system allows
// it, the file has no name while it is written (O_TMPFILE), so a process that
// ends meanwhile (the window closed, a kill, a power cut) leaves nothing in
// the store. It gets its temporary name only once it is whole and flushed,
// for the rename onto its object's name; where it can't be named, its bytes
// are copied to a new file of that name. Elsewhere it has the temporary name
// from the start, and one left by a process that died is removed later
// (remove_unfinished_copies). Every way out that does not give the copy its
// object's name removes it.
class TempCopy {
 public:
  static Result<TempCopy, CoreError> create(const std::filesystem::path& objects_dir,
                                            std::filesystem::path temp_path) {
    // Readable too: should it not take a name, its bytes are copied to a
    // file that has one.
    int fd = open_retrying(objects_dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return TempCopy(UniqueFd(fd), std::move(temp_path), false);
    // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return fail(CoreError::io(temp_path, IoError::from_errno(errno)));
    }
    fd = open_named_copy(temp_path);
    if (fd < 0) return fail(CoreError::io(temp_path, IoError::from_errno(errno)));
    return TempCopy(UniqueFd(fd), std::move(temp_path), true);
  }
  TempCopy(TempCopy&& other) noexcept
      : fd_(std::move(other.fd_)),
        path_(std::move(other.path_)),
        named_(std::exchange(other.named_, false)) {}
  TempCopy& operator=(TempCopy&&) = delete;
  ~TempCopy() {
    if (named_) ::unlink(path_.c_str());
  }

  int fd() const { return fd_.get(); }
  // The temporary name, also the path failures of the copy are reported at.
  const std::filesystem::path& path() const { return path_; }

  // Flushes the whole copy and renames it to `final_path`, replacing whatever
  // entry has that name; then flushes the folder.
  Status<CoreError> keep_as(const std::filesystem::path& final_path,
                            const std::filesystem::path& objects_dir) {
    if (::fsync(fd_.get()) != 0) return fail(CoreError::io(path_, IoError::from_errno(errno)));
    if (!named_) {
      // Through /proc, as anyone may; without it, straight from the handle,
      // as only a privileged process may.
      const std::string handle = "/proc/self/fd/" + std::to_string(fd_.get());
      int linked = ::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT) {
        linked = ::linkat(fd_.get(), "", AT_FDCWD, path_.c_str(), AT_EMPTY_PATH);
      }
      if (linked != 0) {
        // Some file systems make a nameless file but can't name it (FUSE
        // ones refuse the link), and without /proc an unprivileged process
        // can't either: the copy is written again, under its temporary name.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOENT) {
          return fail(CoreError::io(path_, IoError::from_errno(errno)));
        }
        KS_TRY(copy_to_temporary_name());
      }
      named_ = true;
    }
    if (::close(fd_.release()) != 0) {
      return fail(CoreError::io(path_, IoError::from_errno(errno)));
    }
    if (::rename(path_.c_str(), final_path.c_str()) != 0) {
      return fail(CoreError::io(final_path, IoError::from_errno(errno)));
    }
    named_ = false;
    if (auto s = sync_dir(objects_dir); !s.ok()) return fail(CoreError::io(objects_dir, s.error()));
    return {};
  }

 private:
  TempCopy(UniqueFd fd, std::filesystem::path path, bool named)
      : fd_(std::move(fd)), path_(std::move(path)), named_(named) {}

  // Copies the nameless copy's bytes, as they were written and hashed, to a
  // new file under the temporary name, flushes it, and goes on with that
  // file; the nameless one goes when it is closed.
  Status<CoreError> copy_to_temporary_name() {
    UniqueFd named(open_named_copy(path_));
    if (!named.valid()) return fail(CoreError::io(path_, IoError::from_errno(errno)));
    named_ = true;
    if (auto copied = copy_whole_file(fd_.get(), named.get()); !copied.ok()) {
      return fail(CoreError::io(path_, std::move(copied).error()));
    }
    if (::fsync(named.get()) != 0) return fail(CoreError::io(path_, IoError::from_errno(errno)));
    fd_ = std::move(named);
    return {};
  }

  UniqueFd fd_;
  std::filesystem::path path_;
  bool named_;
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

// Hands the buffers the reading thread fills to `consume` on a thread of its
// own (writing them to the copy, or comparing them with stored objects), so
// that reading and hashing never wait for that work: filled buffers go one
// way, empty ones come back. Without a thread (none to be had) every buffer
// is consumed when it is handed over. The first failure of `consume` stops
// the hand-off.
class HandOff {
 public:
  using Consume = std::function<Status<IoError>(std::string_view bytes)>;

  HandOff(size_t buffer_size, Consume consume)
      : buffer_size_(buffer_size), consume_(std::move(consume)) {
    for (size_t k = 0; k < kHandOffBuffers; ++k) {
      owned_.push_back(std::make_unique_for_overwrite<char[]>(buffer_size));
      empty_.push_back(owned_.back().get());
    }
    try {
      worker_ = std::thread([this] { consume_loop(); });
    } catch (const std::system_error&) {
      // Consumed on the caller's thread instead.
    }
  }
  ~HandOff() { (void)finish(); }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  size_t buffer_size() const { return buffer_size_; }

  // An empty buffer, waiting for one; nullptr once `consume` has failed.
  char* acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !empty_.empty() || error_; });
    if (error_) return nullptr;
    char* b = empty_.back();
    empty_.pop_back();
    return b;
  }

  // Queues `len` bytes of `buffer` (from acquire) to be consumed.
  void submit(char* buffer, size_t len) {
    if (!worker_.joinable()) {
      consume_one(buffer, len);
      const std::lock_guard lock(mutex_);
      empty_.push_back(buffer);
      return;
    }
    const std::lock_guard lock(mutex_);
    full_.push_back({buffer, len});
    changed_.notify_all();
  }

  // Waits until every buffer is consumed: the first failure, if any.
  Status<IoError> finish() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    const std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    return {};
  }

 private:
  void consume_loop() {
    for (;;) {
      std::pair<char*, size_t> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || closing_; });
        if (full_.empty()) return;
        job = full_.front();
        full_.pop_front();
      }
      consume_one(job.first, job.second);
      const std::lock_guard lock(mutex_);
      empty_.push_back(job.first);
      changed_.notify_all();
    }
  }

  void consume_one(const char* buffer, size_t len) {
    {
      const std::lock_guard lock(mutex_);
      if (error_) return;
    }
    auto done = consume_(std::string_view(buffer, len));
    if (!done.ok()) {
      const std::lock_guard lock(mutex_);
      if (!error_) error_ = done.error();
      changed_.notify_all();
    }
  }

  const size_t buffer_size_;
  const Consume consume_;
  std::vector<std::unique_ptr<char[]>> owned_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char*> empty_;
  std::deque<std::pair<char*, size_t>> full_;
  std::optional<IoError> error_;
  bool closing_ = false;
  std::thread worker_;
};

// What writes a copy through a HandOff: every byte, and the written pages
// handed to the disk as they accumulate, so that the flush at the end has
// little left to wait for. Used on the hand-off's thread only.
HandOff::Consume write_to(int fd) {
  struct Progress {
    std::uint64_t written = 0;
    std::uint64_t handed = 0;
  };
  return [fd, progress = std::make_shared<Progress>()](std::string_view bytes) -> Status<IoError> {
    KS_TRY(write_all(fd, bytes));
    progress->written += bytes.size();
    if (progress->written - progress->handed >= kWritebackStep) {
      // Start writing these pages out now; fsync waits for the rest.
      ::sync_file_range(fd, static_cast<off_t>(progress->handed),
                        static_cast<off_t>(progress->written - progress->handed),
                        SYNC_FILE_RANGE_WRITE);
      progress->handed = progress->written;
    }
    return {};
  };
}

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
    const Result<size_t, IoError> got = pread_full(fd, at, out.data() + start, len);
    if (!got.ok() || got.value() < len) return std::nullopt;
  }
  return out;
}

// Whether `fd` holds `expected` at `offset`, read into `scratch` (at least as
// long). False also when it can't be read there.
bool holds_at(int fd, std::uint64_t offset, std::string_view expected, char* scratch) {
  const Result<size_t, IoError> got = pread_full(fd, offset, scratch, expected.size());
  return got.ok() && got.value() == expected.size() &&
         std::memcmp(scratch, expected.data(), expected.size()) == 0;
}

// Whether `fd` ends at `size`: nothing can be read there.
bool ends_at(int fd, std::uint64_t size) {
  char byte;
  const Result<size_t, IoError> got = pread_full(fd, size, &byte, 1);
  return got.ok() && got.value() == 0;
}

// Opens a stored object for reading: a regular file only, never through a
// link, never waiting.
UniqueFd open_object(int dir_fd, const char* name) {
  int raw;
  do {
    raw = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  struct stat st;
  if (raw >= 0 && (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode))) return UniqueFd();
  return fd;
}

// Whether the object at `object_path` holds exactly `bytes`. An object is
// trusted only for the bytes read from it, never for its name or size: one
// damaged after it was written is not these bytes.
bool object_holds(const std::filesystem::path& object_path, std::string_view bytes) {
  const UniqueFd object = open_object(AT_FDCWD, object_path.c_str());
  if (!object.valid()) return false;
  auto scratch = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  for (size_t at = 0; at < bytes.size(); at += kHashBufferSize) {
    if (!holds_at(object.get(), at, bytes.substr(at, kHashBufferSize), scratch.get())) {
      return false;
    }
  }
  return ends_at(object.get(), bytes.size());
}

// A stored object that may hold the bytes of the file being stored, open for
// reading.
struct Candidate {
  std::string name;
  UniqueFd fd;
};

// The objects in `objects_dir` that may hold the bytes of the file open as
// `src` (of `size` bytes): regular files of that size, under an object name,
// that have the file's bytes at its start, middle and end. One that can't be
// read is none: it could not be trusted.
std::vector<Candidate> same_sized_objects(const std::filesystem::path& objects_dir, int src,
                                          std::uint64_t size) {
  std::vector<Candidate> out;
  DIR* dir = ::opendir(objects_dir.c_str());
  if (!dir) return out;
  std::optional<std::string> ours;
  bool ours_read = false;
  while (const struct dirent* ent = ::readdir(dir)) {
    if (!is_object_name(ent->d_name)) continue;
    if (ent->d_type != DT_UNKNOWN && ent->d_type != DT_REG) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) continue;
    if (!ours_read) {
      ours = probes(src, size);
      ours_read = true;
    }
    if (!ours) break;
    UniqueFd object = open_object(::dirfd(dir), ent->d_name);
    if (!object.valid()) continue;
    if (probes(object.get(), size) != ours) continue;
    ::posix_fadvise(object.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    out.push_back(Candidate{ent->d_name, std::move(object)});
  }
  ::closedir(dir);
  return out;
}

// Reads `src` from its current offset to its end, hashing each chunk on this
// thread and handing it on to `hand_off`, whose work on it overlaps the next
// read. Stops early when the hand-off has failed (its finish() says how).
Result<FileHash, CoreError> hash_handing_off(int src, const std::filesystem::path& source,
                                             HandOff& hand_off) {
  Sha256 sha;
  FileHash out;
  for (;;) {
    char* buffer = hand_off.acquire();
    if (!buffer) break;
    auto n = read_some(src, buffer, hand_off.buffer_size());
    if (!n.ok()) return fail(CoreError::io(source, std::move(n).error()));
    sha.update(buffer, *n);
    out.byte_size += *n;
    hand_off.submit(buffer, *n);
    if (*n < hand_off.buffer_size()) break;  // the end of the file
  }
  out.sha256 = hex_lower(sha.finish());
  return out;
}

// Hashes the rest of `src` without copying it, comparing it as it goes with
// each of `candidates` at the same places (on a thread of its own, while the
// next chunk is read and hashed): a candidate that differs anywhere, or is
// longer or shorter, is dropped.
Result<FileHash, CoreError> hash_comparing(int src, const std::filesystem::path& source,
                                           std::vector<Candidate>& candidates) {
  auto scratch = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  std::uint64_t compared = 0;
  HandOff comparer(kHashBufferSize, [&](std::string_view bytes) -> Status<IoError> {
    std::erase_if(candidates, [&](const Candidate& c) {
      return !holds_at(c.fd.get(), compared, bytes, scratch.get());
    });
    compared += bytes.size();
    return {};
  });
  KS_ASSIGN_OR_RETURN(const FileHash out, hash_handing_off(src, source, comparer));
  (void)comparer.finish();
  std::erase_if(candidates,
                [&](const Candidate& c) { return !ends_at(c.fd.get(), out.byte_size); });
  return out;
}

// One pass over `src` from its current offset: every chunk is hashed on this
// thread while the one before it is written to the copy on another; the
// copy is kept under the hash's name.
Result<FileHash, CoreError> copy_while_hashing(int src, const std::filesystem::path& source,
                                               const std::filesystem::path& objects_dir,
                                               const std::filesystem::path& temp_path) {
  KS_ASSIGN_OR_RETURN(TempCopy copy, TempCopy::create(objects_dir, temp_path));
  HandOff writer(kHashBufferSize, write_to(copy.fd()));
  KS_ASSIGN_OR_RETURN(const FileHash out, hash_handing_off(src, source, writer));
  if (auto written = writer.finish(); !written.ok()) {
    return fail(CoreError::io(temp_path, std::move(written).error()));
  }
  KS_TRY(copy.keep_as(objects_dir / out.sha256, objects_dir));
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
      KS_ASSIGN_OR_RETURN(TempCopy copy, TempCopy::create(objects_dir, temp_path));
      if (auto w = write_all(copy.fd(), std::string_view(bytes.get(), *n)); !w.ok()) {
        return fail(CoreError::io(temp_path, w.error()));
      }
      auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
      for (;;) {
        auto more = read_some(src.get(), buffer.get(), kHashBufferSize);
        if (!more.ok()) return fail(CoreError::io(source, std::move(more).error()));
        if (*more == 0) break;
        sha.update(buffer.get(), *more);
        if (auto w = write_all(copy.fd(), std::string_view(buffer.get(), *more)); !w.ok()) {
          return fail(CoreError::io(temp_path, w.error()));
        }
        out.byte_size += *more;
      }
      out.sha256 = hex_lower(sha.finish());
      KS_TRY(copy.keep_as(objects_dir / out.sha256, objects_dir));
      return out;
    }
    out.sha256 = hex_lower(sha.finish());
    const std::string_view held_bytes(bytes.get(), *n);
    if (object_holds(objects_dir / out.sha256, held_bytes)) return out;
    KS_ASSIGN_OR_RETURN(TempCopy copy, TempCopy::create(objects_dir, temp_path));
    if (auto w = write_all(copy.fd(), held_bytes); !w.ok()) {
      return fail(CoreError::io(temp_path, w.error()));
    }
    KS_TRY(copy.keep_as(objects_dir / out.sha256, objects_dir));
    return out;
  }

  std::vector<Candidate> candidates = same_sized_objects(objects_dir, src.get(), size);
  if (!candidates.empty()) {
    // Its object may be there: hash first, comparing the bytes with the
    // candidates', and copy only when none of them is its object.
    KS_ASSIGN_OR_RETURN(const FileHash hashed, hash_comparing(src.get(), source, candidates));
    for (const Candidate& c : candidates) {
      if (c.name == hashed.sha256) return hashed;
    }
    // The copy is made in a pass of its own, and named by the bytes it got.
    if (::lseek(src.get(), 0, SEEK_SET) != 0) {
      return fail(CoreError::io(source, IoError::from_errno(errno)));
    }
  }
  return copy_while_hashing(src.get(), source, objects_dir, temp_path);
}

size_t remove_unfinished_copies(const ProjectPaths& paths) {
  struct stat st;
  if (::stat(paths.objects_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  // One try, without waiting: while a take holds the lock its copy may be
  // under way, and what is left over can go another time.
  auto lock = lock_objects(paths, LockMode::Exclusive, std::chrono::nanoseconds(0));
  if (!lock.ok()) return 0;
  return remove_files_where(
      paths.objects_dir, [](std::string_view name) { return name.starts_with(kTempObjectPrefix); });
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
