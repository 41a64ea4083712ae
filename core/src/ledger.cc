#include "core/ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <string_view>

#include "core/lock_file.h"
#include "core/project_state.h"
#include "core/store_file.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace kestrove {
namespace {

struct Line {
  std::string_view text;
  std::uint64_t number;
};

// Lines end at LF; a CR right before the LF goes with it; a final LF starts
// no further line.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::uint64_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    std::string_view line =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line, ++number});
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

ContextError repair_failure(CoreError e) {
  return with_context(std::move(e), "failed to repair truncated ledger tail");
}

// A blank line (white space only) is no fault.
bool is_blank_line(std::string_view line) { return is_valid_utf8(line) && is_blank_text(line); }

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
  if (valid != line.size()) {
    // Columns count bytes from 1, as the JSON reader's do.
    return fail("invalid UTF-8 at line 1 column " + std::to_string(valid + 1));
  }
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
  auto text = read_store_file(path);
  if (!text.ok()) return fail(CoreError::io(path, std::move(text).error()));
  return read_ledger_text(text.value(), path);
}

Result<LedgerRead, CoreError> read_ledger_text(std::string_view all,
                                               const std::filesystem::path& path) {
  const bool ends_in_lf = !all.empty() && all.back() == '\n';

  const std::vector<Line> lines = split_lines(all);
  LedgerRead out;
  out.entries.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (is_blank_line(line.text)) continue;
    auto entry = parse_ledger_line(line.text);
    if (entry.ok()) {
      out.entries.push_back(std::move(entry).value());
      continue;
    }
    std::string message = std::move(entry).error();
    if (i + 1 == lines.size() && !ends_in_lf) {
      out.incomplete_tail = IncompleteLine{lossy_utf8(line.text), std::move(message), line.number};
      break;
    }
    return fail(CoreError::malformed_ledger_line(path, line.number, std::move(message)));
  }
  return out;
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
