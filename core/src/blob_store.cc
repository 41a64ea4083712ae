#include "core/blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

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

// How much of a copy is handed to the disk at a time while it is written.
constexpr std::uint64_t kWritebackStep = 8 << 20;

// Writes a copy chunk by chunk on a thread of its own, so that reading and
// hashing the next chunk overlaps with writing this one, and starts the disk
// on each few MiB as they come, so the final flush only waits for the tail.
// A few 1 MiB buffers travel between the two threads. When no thread can be
// started, every chunk is written at once on the caller's thread instead.
class ChunkWriter {
 public:
  explicit ChunkWriter(int fd) : fd_(fd) {
    for (size_t i = 0; i < kSlots; ++i) {
      buffers_[i] = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
      free_.push_back(i);
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Written inline below.
    }
  }
  ~ChunkWriter() { finish(); }
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // A free buffer of kHashBufferSize bytes, waiting for one when all are
  // queued; nothing once a write has failed.
  std::optional<size_t> acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || error_.has_value(); });
    if (error_) return std::nullopt;
    const size_t slot = free_.front();
    free_.pop_front();
    return slot;
  }
  char* data(size_t slot) { return buffers_[slot].get(); }

  // Queues `len` bytes of the buffer for writing; the buffer comes back free
  // once written.
  void submit(size_t slot, size_t len) {
    if (!thread_.joinable()) {
      write_chunk(slot, len);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      queued_.emplace_back(slot, len);
    }
    changed_.notify_all();
  }
  void give_back(size_t slot) {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(slot);
    }
    changed_.notify_all();
  }

  // Waits until every queued chunk is written; the first write error.
  std::optional<IoError> finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  static constexpr size_t kSlots = 4;

  void run() {
    for (;;) {
      std::pair<size_t, size_t> chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queued_.empty() || done_; });
        if (queued_.empty()) return;
        chunk = queued_.front();
        queued_.pop_front();
      }
      write_chunk(chunk.first, chunk.second);
    }
  }

  void write_chunk(size_t slot, size_t len) {
    bool failed;
    {
      std::lock_guard lock(mutex_);
      failed = error_.has_value();
    }
    if (!failed) {
      auto w = write_all(fd_, std::string_view(buffers_[slot].get(), len));
      if (w.ok()) {
        written_ += len;
        if (written_ - started_ >= kWritebackStep) {
          ::sync_file_range(fd_, static_cast<off_t>(started_),
                            static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
          started_ = written_;
        }
      } else {
        std::lock_guard lock(mutex_);
        error_ = std::move(w).error();
      }
    }
    give_back(slot);
  }

  const int fd_;
  std::array<std::unique_ptr<char[]>, kSlots> buffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> free_;
  std::deque<std::pair<size_t, size_t>> queued_;
  bool done_ = false;
  std::optional<IoError> error_;
  std::uint64_t written_ = 0;  // writer's side only
  std::uint64_t started_ = 0;  // bytes handed to the disk so far
  std::thread thread_;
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

  Sha256 sha;
  FileHash out;
  {
    ChunkWriter writer(dst.get());
    std::optional<IoError> read_error;
    while (auto slot = writer.acquire()) {
      ssize_t n;
      do {
        n = ::read(src.get(), writer.data(*slot), kHashBufferSize);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        if (n < 0) read_error = IoError::from_errno(errno);
        writer.give_back(*slot);
        break;
      }
      const auto len = static_cast<size_t>(n);
      sha.update(writer.data(*slot), len);
      out.byte_size += len;
      writer.submit(*slot, len);
    }
    std::optional<IoError> write_error = writer.finish();
    if (read_error) return fail(CoreError::io(source, std::move(*read_error)));
    if (write_error) return fail(CoreError::io(temp_path, std::move(*write_error)));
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
