#include "core/ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string_view>

#include "core/lock_file.h"
#include "core/parallel.h"
#include "core/project_state.h"
#include "core/store_file.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

bool is_blank_line(std::string_view line);

// Why a line is no entry when its first `valid` bytes are UTF-8 and the next
// is not. Columns count bytes from 1, as the JSON reader's do.
std::string invalid_utf8_reason(size_t valid) {
  return "invalid UTF-8 at line 1 column " + std::to_string(valid + 1);
}

// Bytes read from the ledger at a time. A line longer than this grows the
// buffer to hold it.
constexpr size_t kReadChunk = 1 << 20;
// A ledger this long is parsed on several threads, a chunk of this many bytes
// at a time, cut into pieces of about this many bytes (whole lines).
constexpr std::uint64_t kParallelFrom = 4 << 20;
constexpr size_t kParallelChunk = 16 << 20;
constexpr size_t kPieceBytes = 256 << 10;

// A line that is not blank: parses it straight into a new last element of
// `entries`, as parse_ledger_line would, or returns the reason it is no
// entry (and leaves `entries` as it was).
std::optional<std::string> add_entry(std::vector<LedgerEntry>& entries, std::string_view line) {
  const size_t valid = utf8_valid_up_to(line);
  if (valid != line.size()) return invalid_utf8_reason(valid);
  LedgerEntry& entry = entries.emplace_back();
  JsonReader reader(line);
  JsonStatus read = read_ledger_entry(reader, entry);
  if (read.ok()) read = reader.end();
  if (read.ok()) return std::nullopt;
  entries.pop_back();
  return read.error().message();
}

// A blank line (white space only, Unicode's White_Space) is no fault. A line
// that opens an object is never blank: the common case costs nothing.
bool is_blank_ledger_line(std::string_view line) {
  return line.empty() || (line.front() != '{' && is_blank_line(line));
}

// Whole lines of a ledger, each ending in a line feed, parsed on their own.
struct Piece {
  std::string_view text;
  std::vector<LedgerEntry> entries;
  std::uint64_t lines = 0;  // lines taken, the failing one included
  std::optional<std::string> failure;

  // Stops at the first line that is no entry.
  void parse() {
    entries.reserve(text.size() / 512 + 1);
    size_t start = 0;
    while (start < text.size()) {
      const size_t lf = text.find('\n', start);
      std::string_view line = text.substr(start, lf - start);
      start = lf + 1;
      ++lines;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (is_blank_ledger_line(line)) continue;
      if ((failure = add_entry(entries, line))) return;
    }
  }
};

// Takes a ledger's lines in file order, as read_ledger's rules say, and
// gathers the entries. A line ends at LF, a CR right before the LF goes with
// it, and a final LF starts no further line; the text after the last LF, when
// there is any, is the last line.
class LedgerLines {
 public:
  LedgerLines(const std::filesystem::path& path, unsigned threads)
      : path_(path), threads_(threads) {}

  // Room for the entries of a text of `total_bytes` of which `sample` is the
  // start, judged by the lines of the sample.
  void reserve_for(std::string_view sample, std::uint64_t total_bytes) {
    if (sample.empty()) return;
    sample = sample.substr(0, kReadChunk);  // a megabyte tells the line length
    const size_t lines = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\n'));
    const double per_byte = static_cast<double>(lines + 1) / static_cast<double>(sample.size());
    const double estimate =
        per_byte * static_cast<double>(std::max<std::uint64_t>(total_bytes, sample.size()));
    out_.entries.reserve(static_cast<size_t>(std::min(estimate, 1e8)) + 1);
  }

  // Lines that each end in a line feed: `text` is empty or ends in one.
  Status<CoreError> complete_lines(std::string_view text) {
    if (threads_ > 1 && text.size() > kPieceBytes) return complete_lines_in_pieces(text);
    size_t start = 0;
    while (start < text.size()) {
      const size_t lf = text.find('\n', start);
      KS_TRY(complete_line(text.substr(start, lf - start)));
      start = lf + 1;
    }
    return {};
  }

  // Whatever follows the last line feed: the unfinished last line, when not
  // empty. A failing one is the tail.
  void last_line(std::string_view line) {
    if (line.empty()) return;
    ++number_;
    if (is_blank_ledger_line(line)) return;
    if (auto error = add_entry(out_.entries, line)) {
      out_.incomplete_tail = IncompleteLine{lossy_utf8(line), std::move(*error), number_};
    }
  }

  size_t entry_count() const { return out_.entries.size(); }

  LedgerRead take() { return std::move(out_); }

 private:
  // A line that ended in a line feed (not included).
  Status<CoreError> complete_line(std::string_view line) {
    ++number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank_ledger_line(line)) return {};
    if (auto error = add_entry(out_.entries, line)) {
      return fail(CoreError::malformed_ledger_line(path_, number_, std::move(*error)));
    }
    return {};
  }

  // The same, the lines cut into pieces parsed on several threads; the
  // entries are then taken in file order, and the first line that is no
  // entry is the error, as if they had been read one by one.
  Status<CoreError> complete_lines_in_pieces(std::string_view text) {
    std::vector<Piece> pieces;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.size();
      if (start + kPieceBytes < text.size()) end = text.find('\n', start + kPieceBytes) + 1;
      pieces.push_back(Piece{text.substr(start, end - start), {}, 0, std::nullopt});
      start = end;
    }
    std::atomic<size_t> next{0};
    // Pieces after one that failed need no parsing.
    std::atomic<size_t> first_failed{pieces.size()};
    run_on_threads(std::min<unsigned>(threads_, static_cast<unsigned>(pieces.size())), [&] {
      for (;;) {
        const size_t k = next.fetch_add(1);
        if (k >= pieces.size() || k > first_failed.load()) return;
        pieces[k].parse();
        if (pieces[k].failure) {
          size_t seen = first_failed.load();
          while (k < seen && !first_failed.compare_exchange_weak(seen, k)) {
          }
        }
      }
    });
    for (Piece& piece : pieces) {
      if (piece.failure) {
        return fail(CoreError::malformed_ledger_line(path_, number_ + piece.lines,
                                                     std::move(*piece.failure)));
      }
      number_ += piece.lines;
      for (LedgerEntry& e : piece.entries) out_.entries.push_back(std::move(e));
      piece.entries = {};
    }
    return {};
  }

  const std::filesystem::path& path_;
  const unsigned threads_;
  std::uint64_t number_ = 0;
  LedgerRead out_;
};

ContextError repair_failure(CoreError e) {
  return with_context(std::move(e), "failed to repair truncated ledger tail");
}

// A blank line (white space only) is no fault; a line that is not UTF-8 is
// none.
bool is_blank_line(std::string_view line) { return is_blank_text(line); }

// The cut-off tail goes into "<ledger>.cut-<UTC time>" beside the ledger,
// "-2", "-3", ... added when that name is taken; the file and its name are
// flushed before the ledger is cut.
Result<std::filesystem::path, IoError> keep_cut_tail(const std::filesystem::path& ledger,
                                                     std::string_view tail) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char stamp[32] = "unknown-time";
  if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string base = ledger.filename().string();
  base += ".cut-";
  base += stamp;
  for (int n = 1;; ++n) {
    std::string name = base;
    if (n > 1) name += "-" + std::to_string(n);
    const std::filesystem::path path = ledger.parent_path() / name;
    int raw;
    do {
      raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
      if (errno == EEXIST && n < 100) continue;
      return fail(IoError::from_errno(errno));
    }
    UniqueFd fd(raw);
    KS_TRY(write_all(fd.get(), tail));
    if (::fsync(fd.get()) != 0) return fail(IoError::from_errno(errno));
    if (::close(fd.release()) != 0) return fail(IoError::from_errno(errno));
    KS_TRY(sync_dir(ledger.parent_path()));
    return path;
  }
}

}  // namespace

Result<LedgerEntry, std::string> parse_ledger_line(std::string_view line) {
  const size_t valid = utf8_valid_up_to(line);
  if (valid != line.size()) return fail(invalid_utf8_reason(valid));
  auto entry = deserialize_ledger_entry(line);
  if (!entry.ok()) return fail(entry.error().message());
  return std::move(entry).value();
}

Result<LedgerRead, CoreError> read_ledger(const std::filesystem::path& path) {
  // Links are not followed: a dangling one is no missing ledger.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.not_found()) return LedgerRead{};
    return fail(CoreError::io(path, std::move(e)));
  }
  auto opened = open_store_file(path, StoreAccess::Read);
  if (!opened.ok()) return fail(CoreError::io(path, std::move(opened).error()));
  auto read = read_ledger_lines(opened.value().get(), 0, path);
  if (!read.ok()) return fail(std::move(read).error());
  return std::move(read->ledger);
}

Result<LedgerLinesRead, CoreError> read_ledger_lines(int fd, std::uint64_t offset,
                                                     const std::filesystem::path& path) {
  struct stat st;
  std::uint64_t size_hint = 0;
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > offset) {
    size_hint = static_cast<std::uint64_t>(st.st_size) - offset;
  }
  ::posix_fadvise(fd, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);

  // The file is taken a chunk at a time, its complete lines as soon as they
  // are in: only the entries are ever held whole.
  const unsigned threads =
      size_hint >= kParallelFrom ? thread_count_for(size_hint, kPieceBytes) : 1;
  LedgerLines lines(path, threads);
  size_t capacity = threads > 1 ? kParallelChunk : kReadChunk;
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  size_t have = 0;            // bytes in the buffer not yet taken as lines
  std::uint64_t at = offset;  // where the next read starts
  bool first = true;
  for (;;) {
    if (have == capacity) {
      // One line fills the whole buffer: make room for more of it.
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(bigger.get(), buffer.get(), have);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::pread(fd, buffer.get() + have, capacity - have, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io(path, IoError::from_errno(errno)));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
    at += static_cast<std::uint64_t>(n);
    const std::string_view text(buffer.get(), have);
    if (first) {
      lines.reserve_for(text, size_hint);
      first = false;
    }
    // The bytes held back hold no line feed: a line is still coming in.
    const size_t last_lf = text.rfind('\n');
    if (last_lf == std::string_view::npos) continue;
    const size_t complete = last_lf + 1;
    KS_TRY(lines.complete_lines(text.substr(0, complete)));
    std::memmove(buffer.get(), buffer.get() + complete, have - complete);
    have -= complete;
  }
  LedgerLinesRead out;
  out.end_of_lines = at - have;
  out.complete_entries = lines.entry_count();
  lines.last_line(std::string_view(buffer.get(), have));
  out.ledger = lines.take();
  return out;
}

Result<LedgerRead, CoreError> read_ledger_text(std::string_view all,
                                               const std::filesystem::path& path) {
  LedgerLines lines(path, 1);
  lines.reserve_for(all, all.size());
  const size_t last_lf = all.rfind('\n');
  const size_t complete = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  KS_TRY(lines.complete_lines(all.substr(0, complete)));
  lines.last_line(all.substr(complete));
  return lines.take();
}

std::string shown_raw_line(const std::string& raw_line) {
  constexpr size_t kMaxChars = 120;
  size_t chars = 0;
  for (size_t i = 0; i < raw_line.size();) {
    if (chars == kMaxChars) return raw_line.substr(0, i) + "...";
    char32_t cp = 0;
    size_t n = utf8_decode(raw_line, i, &cp);
    i += n == 0 ? 1 : n;
    ++chars;
  }
  return raw_line;
}

Status<ContextError> repair_ledger_tail(const ProjectState& state, std::ostream& err) {
  if (!state.ledger.incomplete_tail) return {};
  const IncompleteLine& tail = *state.ledger.incomplete_tail;
  const std::filesystem::path& path = state.paths.ledger_file;
  err << "WARNING: ledger.jsonl line " << tail.line_number << " is incomplete (" << tail.error
      << ") \u2014 this is the signature of a process killed mid-write. Discarding the partial "
         "line and continuing; all prior entries are intact.\n  raw: "
      << shown_raw_line(tail.raw_line) << "\n";
  err.flush();

  // Held from the re-read to the flush, so that no append lands in between
  // and is cut away.
  auto lock = acquire_lock(path);
  if (!lock.ok()) return fail(repair_failure(std::move(lock).error()));

  auto text = read_store_file(path);
  if (!text.ok()) return fail(repair_failure(CoreError::io(path, std::move(text).error())));
  const std::string_view all = text.value();
  if (all.empty() || all.back() == '\n') return {};  // repaired meanwhile
  const size_t last_lf = all.rfind('\n');
  const size_t cut = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  // Only an unfinished line is cut: a last line that parses is an entry, and a
  // blank one is no fault.
  const std::string_view last = all.substr(cut);
  if (is_blank_line(last) || parse_ledger_line(last).ok()) return {};

  // What is cut is kept: it may be all that is left of an entry.
  auto kept = keep_cut_tail(path, last);
  if (!kept.ok()) return fail(repair_failure(CoreError::io(path, std::move(kept).error())));

  auto opened = open_store_file(path, StoreAccess::Write);
  if (!opened.ok()) return fail(repair_failure(CoreError::io(path, std::move(opened).error())));
  UniqueFd fd = std::move(opened).value();
  if (::ftruncate(fd.get(), static_cast<off_t>(cut)) != 0 || ::fsync(fd.get()) != 0) {
    return fail(repair_failure(CoreError::io(path, IoError::from_errno(errno))));
  }
  if (::close(fd.release()) != 0) {
    return fail(repair_failure(CoreError::io(path, IoError::from_errno(errno))));
  }
  release_lock(std::move(lock).value());
  err << "  kept in: " << path_text(kept.value()) << "\n";
  err.flush();
  return {};
}

Status<ContextError> repair_ledger_tail(const ProjectState& state) {
  return repair_ledger_tail(state, std::cerr);
}

}  // namespace kestrove
