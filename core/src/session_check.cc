#include "core/session_check.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "core/file_classify.h"
#include "core/ledger.h"
#include "core/pointer_file.h"
#include "core/store_paths.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

// One state of a file or folder: any write changes its size, its change
// time or both, and a file replaced by a rename is another inode.
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};

  bool operator==(const FileKey& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileKey key_of(const struct stat& st) {
  return FileKey{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct timespec wall_clock() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// File times come from a clock that ticks every few milliseconds (whole
// seconds on some file systems): a second write within the tick of the first
// can leave size and times as they were. What was read from a file is trusted
// for as long as its key stays the same only once its last change lies further
// back than that when reading began.
bool settled(const FileKey& key, const struct timespec& read_began) {
  const bool whole_seconds = key.mtime.tv_nsec == 0 && key.ctime.tv_nsec == 0;
  const std::int64_t window_ns = whole_seconds ? 2'000'000'000 : 100'000'000;
  const auto ns = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  const std::int64_t last_change = std::max(ns(key.mtime), ns(key.ctime));
  return last_change < ns(read_began) - window_ns;
}

// What the check keeps between calls, by path: a few figures per file, never
// the file itself. Shared by every thread that calls the check; work is done
// outside the lock, and a result computed from an older state of a file is
// only ever found again under that state's key.
template <class Memo>
class MemoTable {
 public:
  std::optional<Memo> find(const std::string& path) {
    const std::lock_guard lock(mutex_);
    auto it = table_.find(path);
    if (it == table_.end()) return std::nullopt;
    return it->second;
  }
  void store(const std::string& path, Memo memo) {
    const std::lock_guard lock(mutex_);
    // A bound on what sessions long gone can leave behind.
    if (table_.size() >= kMaxMemos && !table_.count(path)) table_.clear();
    table_.insert_or_assign(path, std::move(memo));
  }
  void forget(const std::string& path) {
    const std::lock_guard lock(mutex_);
    table_.erase(path);
  }

 private:
  static constexpr size_t kMaxMemos = 4096;
  std::mutex mutex_;
  std::unordered_map<std::string, Memo> table_;
};

// The pointer file: its work_id, or why it can't be read.
struct PointerMemo {
  FileKey key;
  bool settled = false;
  bool readable = false;
  std::string text;  // the work_id, or the reason text
};

// The objects folder's total (links followed, as sum_file_sizes does).
struct ObjectsMemo {
  FileKey key;
  bool settled = false;
  std::uint64_t total = 0;
};

// The ledger's figures. `consumed` is the offset just after the last line
// feed read; the lines before it were all entries or blank, and their
// figures are `complete_*`. A ledger that grew is read from there on, once
// the bytes just before it are found unchanged (`seam`).
struct LedgerMemo {
  FileKey key;
  bool settled = false;
  bool failed = false;  // the read failed: the figures are all zero
  std::uint64_t consumed = 0;
  std::uint64_t complete_takes = 0;
  std::uint64_t complete_entries = 0;
  std::optional<std::string> complete_last_timestamp;
  std::optional<std::string> complete_last_daw;
  std::string seam;
  // The figures of the whole file as read (the unfinished last line, when it
  // parses, counted).
  std::uint64_t take_count = 0;
  std::uint64_t entry_count = 0;
  std::optional<std::string> last_timestamp;
  std::optional<std::string> last_daw;
};

MemoTable<PointerMemo>& pointer_memos() {
  static MemoTable<PointerMemo> t;
  return t;
}
MemoTable<ObjectsMemo>& objects_memos() {
  static MemoTable<ObjectsMemo> t;
  return t;
}
MemoTable<LedgerMemo>& ledger_memos() {
  static MemoTable<LedgerMemo> t;
  return t;
}

constexpr size_t kSeamBytes = 64;

// Reads `n` bytes at `offset`, or fails (a short read included).
bool read_exactly(int fd, std::uint64_t offset, size_t n, std::string& out) {
  out.resize(n);
  const Result<size_t, IoError> got = pread_full(fd, offset, out.data(), n);
  return got.ok() && got.value() == n;
}

// Steps 1 to 3: the folder's pointer names `work_id`. Nothing when it does,
// else the reason.
std::optional<std::string> check_pointer(const std::filesystem::path& folder,
                                         const std::string& work_id) {
  const std::filesystem::path path = folder / kPointerFileName;
  const struct timespec began = wall_clock();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return "no " + std::string(kPointerFileName) +
           " pointer file found at this path (folder moved, renamed, or its pointer file "
           "removed by hand)";
  }
  const FileKey key = key_of(st);
  std::optional<PointerMemo> memo = pointer_memos().find(path.native());
  if (!memo || !(memo->key == key) || !memo->settled) {
    auto pointer = read_pointer_file(path);
    memo = PointerMemo{key, settled(key, began), pointer.ok(),
                       pointer.ok() ? pointer->work_id : pointer.error().display()};
    // A pointer that could not be read is read again next time: the cause
    // may pass without the file changing.
    if (pointer.ok()) {
      pointer_memos().store(path.native(), *memo);
    } else {
      pointer_memos().forget(path.native());
    }
  }
  if (!memo->readable) return "pointer file unreadable: " + memo->text;
  if (memo->text != work_id) {
    return "the pointer at this path now links to a different project (work_id " +
           short_text(memo->text) + ", expected " + short_text(work_id) + ")";
  }
  return std::nullopt;
}

// Step 6: the saved copies' total, 0 when it can't be had.
std::uint64_t saved_copies_bytes(const std::filesystem::path& objects_dir) {
  const struct timespec began = wall_clock();
  struct stat st;
  if (::stat(objects_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // Missing, or no folder: nothing stored (a failure to look counts as 0).
    return 0;
  }
  const FileKey key = key_of(st);
  if (auto memo = objects_memos().find(objects_dir.native());
      memo && memo->key == key && memo->settled) {
    return memo->total;
  }
  auto total = sum_file_sizes(objects_dir);
  const std::uint64_t bytes = total.ok() ? total.value() : 0;
  if (total.ok()) {
    objects_memos().store(objects_dir.native(), ObjectsMemo{key, settled(key, began), bytes});
  } else {
    objects_memos().forget(objects_dir.native());
  }
  return bytes;
}

// Steps 7 and 8 into `status`: the ledger's figures, all zero when it can't
// be read.
void ledger_figures(const std::filesystem::path& ledger_file, SessionFolderStatus& status) {
  const std::string& name = ledger_file.native();
  const struct timespec began = wall_clock();
  struct stat st;
  if (::lstat(ledger_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Missing reads as empty; anything else fails to read: no figures either
    // way.
    ledger_memos().forget(name);
    return;
  }
  std::optional<LedgerMemo> memo = ledger_memos().find(name);
  if (memo && memo->key == key_of(st) && memo->settled) {
    status.take_count = memo->take_count;
    status.entry_count = memo->entry_count;
    status.last_timestamp = memo->last_timestamp;
    status.last_daw_name = memo->last_daw;
    return;
  }

  auto opened = open_store_file(ledger_file, StoreAccess::Read);
  if (!opened.ok()) {
    ledger_memos().forget(name);
    return;
  }
  const int fd = opened.value().get();
  if (::fstat(fd, &st) != 0) {
    ledger_memos().forget(name);
    return;
  }
  const FileKey key = key_of(st);

  // A ledger that only grew since (the same file, longer, the bytes before
  // the old end as they were) is read from where the last read stopped.
  LedgerMemo next;
  bool grown = false;
  if (memo && !memo->failed && memo->key.dev == key.dev && memo->key.ino == key.ino &&
      key.size > memo->key.size && static_cast<std::uint64_t>(key.size) >= memo->consumed) {
    std::string seam;
    grown = read_exactly(fd, memo->consumed - memo->seam.size(), memo->seam.size(), seam) &&
            seam == memo->seam;
  }
  if (grown) next = *memo;
  const std::uint64_t from = grown ? next.consumed : 0;
  // The figures are taken as the entries stream by: only a chunk of the
  // ledger is held at a time, however long it is.
  std::uint64_t complete_entries = 0;
  std::uint64_t complete_takes = 0;
  std::optional<std::string> complete_last_timestamp;
  std::optional<std::string> complete_last_daw;
  bool unfinished = false;  // an entry on a last line without its line feed
  bool unfinished_take = false;
  std::string unfinished_timestamp;
  std::optional<std::string> unfinished_daw;
  auto read = visit_ledger_lines(fd, from, ledger_file, [&](LedgerEntry&& e, bool complete) {
    std::optional<std::string> daw;
    if (e.daw_context && e.daw_context->daw_name) daw = std::move(e.daw_context->daw_name);
    if (!complete) {
      unfinished = true;
      unfinished_take = is_take(e.event_type);
      unfinished_timestamp = std::move(e.timestamp_local);
      unfinished_daw = std::move(daw);
      return;
    }
    ++complete_entries;
    if (is_take(e.event_type)) ++complete_takes;
    complete_last_timestamp = std::move(e.timestamp_local);
    if (daw) complete_last_daw = std::move(daw);
  });
  next.key = key;
  next.settled = settled(key, began);
  if (!read.ok()) {
    // The figures of a ledger that does not read are all zero. A line that
    // does not parse stays so until the file changes; a failure to read is
    // tried again next time.
    if (read.error().kind() != CoreError::Kind::MalformedLedgerLine) {
      ledger_memos().forget(name);
      return;
    }
    next = LedgerMemo{};
    next.key = key;
    next.settled = settled(key, began);
    next.failed = true;
    ledger_memos().store(name, std::move(next));
    return;
  }
  if (complete_entries > 0) {
    next.complete_takes += complete_takes;
    next.complete_entries += complete_entries;
    next.complete_last_timestamp = std::move(complete_last_timestamp);
    if (complete_last_daw) next.complete_last_daw = std::move(complete_last_daw);
  }
  next.take_count = next.complete_takes + (unfinished_take ? 1 : 0);
  next.entry_count = next.complete_entries + (unfinished ? 1 : 0);
  next.last_timestamp =
      unfinished ? std::optional<std::string>(unfinished_timestamp) : next.complete_last_timestamp;
  next.last_daw = unfinished && unfinished_daw ? unfinished_daw : next.complete_last_daw;
  next.consumed = read->end_of_lines;
  const size_t seam_bytes = static_cast<size_t>(std::min<std::uint64_t>(kSeamBytes, next.consumed));
  if (!read_exactly(fd, next.consumed - seam_bytes, seam_bytes, next.seam)) {
    // The file shrank while it was read: keep nothing of it.
    ledger_memos().forget(name);
  } else {
    ledger_memos().store(name, next);
  }
  status.take_count = next.take_count;
  status.entry_count = next.entry_count;
  status.last_timestamp = next.last_timestamp;
  status.last_daw_name = next.last_daw;
}

}  // namespace

std::optional<std::string> last_daw_name(const std::vector<LedgerEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->daw_context && it->daw_context->daw_name) return *it->daw_context->daw_name;
  }
  return std::nullopt;
}

std::variant<SessionFolderStatus, std::string> check_session_folder(const RegistryEntry& entry) {
  const std::filesystem::path folder(entry.project_path);
  if (auto reason = check_pointer(folder, entry.work_id)) return std::move(*reason);
  auto paths = project_paths(folder, entry.work_id);
  if (!paths.ok()) return "could not resolve central store location: " + paths.error().display();
  struct stat st;
  if (::stat(paths->store_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "central store missing at " + path_text(paths->store_dir);
  }

  SessionFolderStatus status;
  status.saved_copies_bytes = saved_copies_bytes(paths->objects_dir);
  ledger_figures(paths->ledger_file, status);
  return status;
}

}  // namespace kestrove
