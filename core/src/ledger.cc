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

// What an incomplete line keeps of itself: the whole line when short, else
// its start, cut where a character starts.
std::string kept_part(std::string_view line) {
  if (line.size() > kIncompleteLineKept) {
    size_t cut = kIncompleteLineKept;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut);
  }
  return lossy_utf8(line);
}

// A line whose verdict the reader gave before reaching this close to the end
// of what it was given never looked at what lies beyond it.
constexpr size_t kDecisiveMargin = 64;

// The reason a line is no entry, judged from `head`, its first bytes alone:
// a byte that is not UTF-8 with enough bytes after it to be sure, or a fault
// the JSON reader found well before the end of `head`. Nothing when only more
// of the line can tell.
std::optional<std::string> reason_from_head(std::string_view head) {
  const size_t valid = utf8_valid_up_to(head);
  if (head.size() - valid >= 4) return invalid_utf8_reason(valid);
  head = head.substr(0, valid);
  LedgerEntry scratch;
  JsonReader reader(head);
  JsonStatus read = read_ledger_entry(reader, scratch);
  if (read.ok()) read = reader.end();
  if (read.ok() || reader.offset() + kDecisiveMargin >= head.size()) return std::nullopt;
  return read.error().message();
}

// Reads `n` bytes of `fd` at `offset` into `out`: an error when the file ends
// before them (it changed meanwhile).
Status<IoError> read_at(int fd, std::uint64_t offset, char* out, size_t n) {
  KS_ASSIGN_OR_RETURN(const size_t got, pread_full(fd, offset, out, n));
  if (got < n) return fail(IoError::other("the ledger changed while it was read"));
  return {};
}

// Where the data at or after `offset` of `fd` starts: `offset` itself when it
// is data (or the file system can't tell holes from data), the end of the
// hole that holds it, or nothing when only a hole follows.
std::optional<std::uint64_t> data_from(int fd, std::uint64_t offset) {
  const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0) return static_cast<std::uint64_t>(data);
  if (errno == ENXIO) return std::nullopt;
  return offset;
}

// The end of the data that starts at `offset`: the next hole, or the file's end.
std::uint64_t data_end(int fd, std::uint64_t offset, std::uint64_t file_end) {
  const off_t hole = ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
  if (hole < 0) return file_end;
  return std::min(static_cast<std::uint64_t>(hole), file_end);
}

// A line too long to hold, as it streamed by.
struct LongLine {
  std::uint64_t end = 0;  // offset of its line feed, or of the end of the file
  bool ends_in_lf = false;
  bool blank = true;                        // white space only (so far)
  std::optional<std::uint64_t> invalid_at;  // its first byte that is not UTF-8, from its start
};

// Streams the line that starts at `start` up to its line feed or the end of
// the file, checking its UTF-8 and whether it is blank on the way.
Result<LongLine, IoError> stream_long_line(int fd, std::uint64_t start) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  LongLine out;
  std::uint64_t at = start;
  for (;;) {
    // A hole reads as NUL bytes: no line feed, valid UTF-8, not blank. It is
    // passed over unread (`at` is always where a character starts).
    if (const std::optional<std::uint64_t> data = data_from(fd, at); !data || *data > at) {
      struct stat st;
      if (::fstat(fd, &st) != 0) return fail(IoError::from_errno(errno));
      const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
      const std::uint64_t hole_end = data ? std::min(*data, size) : size;
      if (hole_end > at) {
        out.blank = false;
        at = hole_end;
      }
    }
    const ssize_t n = ::pread(fd, buffer.get(), kReadChunk, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(IoError::from_errno(errno));
    if (n == 0) {
      out.end = at;
      return out;
    }
    std::string_view chunk(buffer.get(), static_cast<size_t>(n));
    const size_t lf = chunk.find('\n');
    if (lf != std::string_view::npos) chunk = chunk.substr(0, lf);
    size_t taken = chunk.size();
    if (!out.invalid_at) {
      const size_t valid = utf8_valid_up_to(chunk);
      if (valid < chunk.size()) {
        // A character the chunk cuts short is read again with the next one.
        if (lf == std::string_view::npos && chunk.size() >= 4 && chunk.size() - valid < 4) {
          taken = valid;
        } else {
          out.invalid_at = at - start + valid;
          out.blank = false;
        }
      }
      if (out.blank) out.blank = is_blank_line(chunk.substr(0, taken));
    }
    if (lf != std::string_view::npos) {
      out.end = at + lf;
      out.ends_in_lf = true;
      return out;
    }
    at += taken;
  }
}

// Whether a line too long to hold is an entry: added to `entries` when it is,
// else the reason it is none. `head` is its start, `line` what streaming it
// found. Only a line whose start reads as the beginning of a valid entry is
// read whole.
Result<std::optional<std::string>, IoError> judge_long_line(int fd, std::uint64_t start,
                                                            std::string_view head,
                                                            const LongLine& line,
                                                            std::vector<LedgerEntry>& entries) {
  if (line.invalid_at) return std::optional<std::string>(invalid_utf8_reason(*line.invalid_at));
  if (auto reason = reason_from_head(head)) return reason;
  std::string whole(line.end - start, '\0');
  KS_TRY(read_at(fd, start, whole.data(), whole.size()));
  std::string_view text = whole;
  if (line.ends_in_lf && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  return add_entry(entries, text);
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
  LedgerLines(const std::filesystem::path& path, unsigned threads,
              const LedgerEntryVisitor* visit = nullptr)
      : path_(path), threads_(threads), visit_(visit) {}

  // Room for the entries of a text of `total_bytes` of which `sample` is the
  // start, judged by the lines of the sample.
  void reserve_for(std::string_view sample, std::uint64_t total_bytes) {
    if (sample.empty() || visit_) return;   // a visitor's entries are handed on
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
      out_.incomplete_tail =
          IncompleteLine{kept_part(line), std::move(*error), number_, line.size()};
    }
  }

  // A line that starts at `start` of `fd` and is longer than `head`, its
  // first bytes: judged as it streams by. Returns the offset just after its
  // line feed, or nothing when it ran to the end of the file (it is then the
  // last line, and the tail when it is no entry).
  Result<std::optional<std::uint64_t>, CoreError> long_line(int fd, std::uint64_t start,
                                                            std::string_view head) {
    auto streamed = stream_long_line(fd, start);
    if (!streamed.ok()) return fail(CoreError::io(path_, std::move(streamed).error()));
    const LongLine& line = streamed.value();
    ++number_;
    const auto next = line.ends_in_lf ? std::optional<std::uint64_t>(line.end + 1) : std::nullopt;
    if (line.blank) return next;
    auto judged = judge_long_line(fd, start, head, line, out_.entries);
    if (!judged.ok()) return fail(CoreError::io(path_, std::move(judged).error()));
    if (!judged.value()) return next;
    std::string reason = std::move(*judged.value());
    if (line.ends_in_lf) {
      return fail(CoreError::malformed_ledger_line(path_, number_, std::move(reason)));
    }
    out_.incomplete_tail =
        IncompleteLine{kept_part(head), std::move(reason), number_, line.end - start};
    return next;
  }

  size_t entry_count() const { return visited_ + out_.entries.size(); }

  // With a visitor, hands it the entries gathered so far, in file order, and
  // lets them go; `complete` tells whether their lines ended in a line feed.
  void hand_on(bool complete) {
    if (!visit_) return;
    for (LedgerEntry& e : out_.entries) (*visit_)(std::move(e), complete);
    visited_ += out_.entries.size();
    out_.entries.clear();
  }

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
  const LedgerEntryVisitor* visit_;
  std::size_t visited_ = 0;
  std::uint64_t number_ = 0;
  LedgerRead out_;
};

ContextError repair_failure(CoreError e) {
  return with_context(std::move(e), "failed to repair truncated ledger tail");
}

// A blank line (white space only) is no fault; a line that is not UTF-8 is
// none.
bool is_blank_line(std::string_view line) { return is_blank_text(line); }

// The offset just after the last line feed among the first `size` bytes of
// `fd`, 0 when there is none. Looked for a chunk at a time from the end; a
// chunk that lies in a hole holds no line feed and is not read.
Result<std::uint64_t, IoError> after_last_line_feed(int fd, std::uint64_t size) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  for (std::uint64_t end = size; end > 0;) {
    const std::uint64_t start = end > kReadChunk ? end - kReadChunk : 0;
    const std::optional<std::uint64_t> data = data_from(fd, start);
    if (data && *data < end) {
      const std::uint64_t from = std::max(start, *data);
      const size_t n = static_cast<size_t>(end - from);
      KS_TRY(read_at(fd, from, buffer.get(), n));
      if (const void* lf = ::memrchr(buffer.get(), '\n', n)) {
        return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer.get()) + 1;
      }
    }
    end = start;
  }
  return std::uint64_t{0};
}

// Hands `chunk` each piece of the data of bytes `from` to `to` of `fd`, in
// order, a chunk of at most kReadChunk bytes at a time with its offset; holes
// are passed over unread.
Status<IoError> for_each_data_chunk(
    int fd, std::uint64_t from, std::uint64_t to,
    const std::function<Status<IoError>(std::uint64_t offset, std::string_view bytes)>& chunk) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  for (std::uint64_t at = from; at < to;) {
    const std::optional<std::uint64_t> data = data_from(fd, at);
    if (!data || *data >= to) break;
    const std::uint64_t end = std::max(data_end(fd, *data, to), *data + 1);
    for (std::uint64_t pos = *data; pos < end;) {
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(kReadChunk, end - pos));
      KS_TRY(read_at(fd, pos, buffer.get(), n));
      KS_TRY(chunk(pos, std::string_view(buffer.get(), n)));
      pos += n;
    }
    at = end;
  }
  return {};
}

// Copies bytes `from` to `to` of `src` to the start of `dst`, a chunk at a
// time; holes of `src` are left holes in `dst`.
Status<IoError> copy_keeping_holes(int src, std::uint64_t from, std::uint64_t to, int dst) {
  KS_TRY(for_each_data_chunk(src, from, to, [&](std::uint64_t pos, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t w = ::pwrite(dst, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(pos - from + done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Status<IoError>(fail(IoError::from_errno(errno)));
      done += static_cast<size_t>(w);
    }
    return Status<IoError>();
  }));
  // A hole at the end is made by the length alone.
  if (::ftruncate(dst, static_cast<off_t>(to - from)) != 0) return fail(IoError::from_errno(errno));
  return {};
}

// The cut-off tail, bytes `from` to `to` of the ledger open as `ledger_fd`,
// goes into "<ledger>.cut-<UTC time>" beside the ledger, "-2", "-3", ...
// added when that name is taken; the file and its name are flushed before the
// ledger is cut.
Result<std::filesystem::path, IoError> keep_cut_tail(const std::filesystem::path& ledger,
                                                     int ledger_fd, std::uint64_t from,
                                                     std::uint64_t to) {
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
    KS_TRY(copy_keeping_holes(ledger_fd, from, to, fd.get()));
    if (::fsync(fd.get()) != 0) return fail(IoError::from_errno(errno));
    if (::close(fd.release()) != 0) return fail(IoError::from_errno(errno));
    KS_TRY(sync_dir(ledger.parent_path()));
    return path;
  }
}

// The line of `fd` that ends at `end`, as ledger_line_ending_at says.
Result<LedgerLineAt, IoError> line_ending_at(int fd, std::uint64_t end, bool judge) {
  LedgerLineAt out;
  KS_ASSIGN_OR_RETURN(out.start, after_last_line_feed(fd, end));
  if (!judge) return out;
  const size_t head_size =
      static_cast<size_t>(std::min<std::uint64_t>(end - out.start, kReadChunk));
  out.head.resize(head_size);
  KS_TRY(read_at(fd, out.start, out.head.data(), head_size));
  std::vector<LedgerEntry> entry;
  if (head_size == end - out.start) {
    std::string_view line = out.head;
    // A CR before a line feed goes with it.
    char next = 0;
    KS_ASSIGN_OR_RETURN(const size_t got, pread_full(fd, end, &next, 1));
    if (got == 1 && next == '\n' && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank_ledger_line(line)) return out;
    out.reason = add_entry(entry, line);
  } else {
    KS_ASSIGN_OR_RETURN(const LongLine line, stream_long_line(fd, out.start));
    if (line.blank) return out;
    KS_ASSIGN_OR_RETURN(out.reason, judge_long_line(fd, out.start, out.head, line, entry));
  }
  if (!out.reason) out.entry = std::move(entry.front());
  return out;
}

// The last line of a ledger when it is unfinished: it lacks its line feed,
// is not blank and is no entry.
struct UnfinishedLine {
  std::uint64_t start = 0;  // just after the last line feed
  std::uint64_t end = 0;    // the end of the file
  std::string head;         // its first bytes, kReadChunk at most
  std::string reason;       // why it is no entry
};

// The unfinished last line of `fd`, found from the end of the file; nothing
// when the file is empty or its last line ends in a line feed, is blank or is
// an entry.
Result<std::optional<UnfinishedLine>, IoError> find_unfinished_line(int fd) {
  using Found = std::optional<UnfinishedLine>;
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(IoError::from_errno(errno));
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  if (size == 0) return Found();
  char last_byte = 0;
  KS_TRY(read_at(fd, size - 1, &last_byte, 1));
  if (last_byte == '\n') return Found();
  KS_ASSIGN_OR_RETURN(LedgerLineAt line, line_ending_at(fd, size, /*judge=*/true));
  if (!line.reason) return Found();
  return Found(UnfinishedLine{line.start, size, std::move(line.head), std::move(*line.reason)});
}

}  // namespace

Result<LedgerEntry, std::string> parse_ledger_line(std::string_view line) {
  const size_t valid = utf8_valid_up_to(line);
  if (valid != line.size()) return fail(invalid_utf8_reason(valid));
  auto entry = deserialize_ledger_entry(line);
  if (!entry.ok()) return fail(entry.error().message());
  return std::move(entry).value();
}

Result<LedgerLineAt, IoError> ledger_line_ending_at(int fd, std::uint64_t end, bool judge) {
  return out_of_memory_as_error([&] { return line_ending_at(fd, end, judge); },
                                [](IoError e) { return e; });
}

namespace {

// The ledger opened for reading; nothing when it does not exist. Links are
// not followed: a dangling one is no missing ledger.
Result<std::optional<UniqueFd>, CoreError> open_ledger(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.not_found()) return std::optional<UniqueFd>();
    return fail(CoreError::io(path, std::move(e)));
  }
  auto opened = open_store_file(path, StoreAccess::Read);
  if (!opened.ok()) return fail(CoreError::io(path, std::move(opened).error()));
  return std::optional<UniqueFd>(std::move(opened).value());
}

// With a visitor, the reader's buffer is smaller: what it holds at a time is
// one chunk and the entries parsed from it.
constexpr size_t kVisitedParallelChunk = 4 << 20;
constexpr unsigned kVisitedThreads = 4;

Result<LedgerLinesRead, CoreError> read_lines(int fd, std::uint64_t offset,
                                              const std::filesystem::path& path,
                                              const LedgerEntryVisitor* visit) {
  struct stat st;
  std::uint64_t size_hint = 0;
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > offset) {
    size_hint = static_cast<std::uint64_t>(st.st_size) - offset;
  }
  ::posix_fadvise(fd, static_cast<off_t>(offset), 0, POSIX_FADV_SEQUENTIAL);

  // The file is taken a chunk at a time, its complete lines as soon as they
  // are in: only the entries are ever held whole.
  // A visitor's entries are parsed on fewer threads: each thread's allocator
  // keeps what it once held, and that would add up across many.
  const unsigned threads =
      size_hint < kParallelFrom
          ? 1
          : thread_count_for(size_hint, kPieceBytes, visit ? kVisitedThreads : 0);
  LedgerLines lines(path, threads, visit);
  size_t capacity = threads == 1 ? kReadChunk : visit ? kVisitedParallelChunk : kParallelChunk;
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  size_t have = 0;            // bytes in the buffer not yet taken as lines
  std::uint64_t at = offset;  // where the next read starts
  bool first = true;
  std::optional<std::uint64_t> last_line_start;  // a long last line, already judged
  std::size_t complete_entries = 0;
  for (;;) {
    if (have == capacity) {
      // One line fills the whole buffer: it is judged as it streams by, from
      // where it starts, and never held.
      const std::uint64_t start = at - have;
      const size_t before = lines.entry_count();
      KS_ASSIGN_OR_RETURN(const std::optional<std::uint64_t> next,
                          lines.long_line(fd, start, std::string_view(buffer.get(), have)));
      have = 0;
      if (!next) {
        last_line_start = start;
        complete_entries = before;
        break;
      }
      lines.hand_on(/*complete=*/true);
      at = *next;
      continue;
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
    lines.hand_on(/*complete=*/true);
    std::memmove(buffer.get(), buffer.get() + complete, have - complete);
    have -= complete;
  }
  LedgerLinesRead out;
  if (last_line_start) {
    out.end_of_lines = *last_line_start;
    out.complete_entries = complete_entries;
  } else {
    out.end_of_lines = at - have;
    out.complete_entries = lines.entry_count();
    lines.last_line(std::string_view(buffer.get(), have));
  }
  lines.hand_on(/*complete=*/false);
  out.ledger = lines.take();
  return out;
}

Result<LedgerRead, CoreError> read_text_lines(std::string_view all,
                                              const std::filesystem::path& path) {
  LedgerLines lines(path, 1);
  lines.reserve_for(all, all.size());
  const size_t last_lf = all.rfind('\n');
  const size_t complete = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  KS_TRY(lines.complete_lines(all.substr(0, complete)));
  lines.last_line(all.substr(complete));
  return lines.take();
}

}  // namespace

Result<LedgerRead, CoreError> read_ledger(const std::filesystem::path& path) {
  KS_ASSIGN_OR_RETURN(const std::optional<UniqueFd> fd, open_ledger(path));
  if (!fd) return LedgerRead{};
  auto read = out_of_memory_as_error([&] { return read_lines(fd->get(), 0, path, nullptr); },
                                     [&](IoError e) { return CoreError::io(path, std::move(e)); });
  if (!read.ok()) return fail(std::move(read).error());
  return std::move(read->ledger);
}

Result<LedgerLinesRead, CoreError> visit_ledger_lines(int fd, std::uint64_t offset,
                                                      const std::filesystem::path& path,
                                                      const LedgerEntryVisitor& visit) {
  return out_of_memory_as_error([&] { return read_lines(fd, offset, path, &visit); },
                                [&](IoError e) { return CoreError::io(path, std::move(e)); });
}

Result<std::optional<IncompleteLine>, CoreError> visit_ledger(const std::filesystem::path& path,
                                                              const LedgerEntryVisitor& visit) {
  KS_ASSIGN_OR_RETURN(const std::optional<UniqueFd> fd, open_ledger(path));
  if (!fd) return std::optional<IncompleteLine>();
  KS_ASSIGN_OR_RETURN(LedgerLinesRead read, visit_ledger_lines(fd->get(), 0, path, visit));
  return std::move(read.ledger.incomplete_tail);
}

Result<LedgerRead, CoreError> read_ledger_text(std::string_view all,
                                               const std::filesystem::path& path) {
  return out_of_memory_as_error([&] { return read_text_lines(all, path); },
                                [&](IoError e) { return CoreError::io(path, std::move(e)); });
}

namespace {

// How many line feeds the first `end` bytes of `fd` hold, counted a chunk at
// a time; holes hold none and are not read.
Result<std::uint64_t, IoError> count_line_feeds(int fd, std::uint64_t end) {
  std::uint64_t count = 0;
  KS_TRY(for_each_data_chunk(fd, 0, end, [&](std::uint64_t, std::string_view bytes) {
    count += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return Status<IoError>();
  }));
  return count;
}

Result<std::optional<IncompleteLine>, IoError> unfinished_last_line(int fd) {
  using Tail = std::optional<IncompleteLine>;
  KS_ASSIGN_OR_RETURN(std::optional<UnfinishedLine> line, find_unfinished_line(fd));
  if (!line) return Tail();
  KS_ASSIGN_OR_RETURN(const std::uint64_t line_feeds, count_line_feeds(fd, line->start));
  return Tail(IncompleteLine{kept_part(line->head), std::move(line->reason), line_feeds + 1,
                             line->end - line->start});
}

}  // namespace

Result<std::optional<IncompleteLine>, CoreError> read_ledger_tail(
    const std::filesystem::path& path) {
  KS_ASSIGN_OR_RETURN(const std::optional<UniqueFd> fd, open_ledger(path));
  if (!fd) return std::optional<IncompleteLine>();
  auto tail = out_of_memory_as_error([&] { return unfinished_last_line(fd->get()); },
                                     [](IoError e) { return e; });
  if (!tail.ok()) return fail(CoreError::io(path, std::move(tail).error()));
  return std::move(tail).value();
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

namespace {

// The repair's work under the ledger lock: cuts the ledger at `path` back to
// just after its last line feed when what follows it is an unfinished line,
// and returns where the bytes cut were kept; nothing when there was nothing
// to cut.
Result<std::optional<std::filesystem::path>, ContextError> cut_unfinished_line(
    const std::filesystem::path& path) {
  const auto io_failure = [&](IoError e) {
    return repair_failure(CoreError::io(path, std::move(e)));
  };
  auto opened = open_store_file(path, StoreAccess::Read);
  if (!opened.ok()) return fail(io_failure(std::move(opened).error()));
  const UniqueFd reader = std::move(opened).value();
  // Only an unfinished line is cut: a last line that parses is an entry, and
  // a blank one is no fault. None at all: repaired meanwhile.
  auto unfinished = find_unfinished_line(reader.get());
  if (!unfinished.ok()) return fail(io_failure(std::move(unfinished).error()));
  if (!unfinished.value()) return std::optional<std::filesystem::path>();
  const std::uint64_t cut = unfinished.value()->start;

  // What is cut is kept: it may be all that is left of an entry.
  auto kept = keep_cut_tail(path, reader.get(), cut, unfinished.value()->end);
  if (!kept.ok()) return fail(io_failure(std::move(kept).error()));

  auto writable = open_store_file(path, StoreAccess::Write);
  if (!writable.ok()) return fail(io_failure(std::move(writable).error()));
  UniqueFd fd = std::move(writable).value();
  if (::ftruncate(fd.get(), static_cast<off_t>(cut)) != 0 || ::fsync(fd.get()) != 0) {
    return fail(io_failure(IoError::from_errno(errno)));
  }
  if (::close(fd.release()) != 0) return fail(io_failure(IoError::from_errno(errno)));
  return std::optional<std::filesystem::path>(std::move(kept).value());
}

}  // namespace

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
  auto kept = out_of_memory_as_error(
      [&] { return cut_unfinished_line(path); },
      [&](IoError e) { return repair_failure(CoreError::io(path, std::move(e))); });
  if (!kept.ok()) return fail(std::move(kept).error());
  release_lock(std::move(lock).value());
  if (kept.value()) {
    err << "  kept in: " << path_text(*kept.value()) << "\n";
    err.flush();
  }
  return {};
}

Status<ContextError> repair_ledger_tail(const ProjectState& state) {
  return repair_ledger_tail(state, std::cerr);
}

}  // namespace kestrove
