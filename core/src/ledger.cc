#include "core/ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string_view>

#include "core/lock_file.h"
#include "core/project_state.h"
#include "core/store_file.h"
#include "core/unicode_text.h"
#include "core/utf8.h"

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

}  // namespace

Result<LedgerRead, CoreError> read_ledger(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    IoError e = IoError::from_errno(errno);
    if (e.not_found()) return LedgerRead{};
    return fail(CoreError::io(path, std::move(e)));
  }
  auto text = read_utf8_file(path);
  if (!text.ok()) return fail(CoreError::io(path, std::move(text).error()));
  const std::string_view all = text.value();
  const bool ends_in_lf = !all.empty() && all.back() == '\n';

  const std::vector<Line> lines = split_lines(all);
  LedgerRead out;
  out.entries.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (is_blank_text(line.text)) continue;
    auto entry = deserialize_ledger_entry(line.text);
    if (entry.ok()) {
      out.entries.push_back(std::move(entry).value());
      continue;
    }
    std::string message = entry.error().message();
    if (i + 1 == lines.size() && !ends_in_lf) {
      out.incomplete_tail = IncompleteLine{std::string(line.text), std::move(message), line.number};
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

  auto text = read_utf8_file(path);
  if (!text.ok()) return fail(repair_failure(CoreError::io(path, std::move(text).error())));
  const std::string_view all = text.value();
  if (all.empty() || all.back() == '\n') return {};  // repaired meanwhile
  const size_t last_lf = all.rfind('\n');
  const size_t cut = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  // Only an unfinished line is cut: a last line that parses is an entry, and a
  // blank one is no fault.
  const std::string_view last = all.substr(cut);
  if (is_blank_text(last) || deserialize_ledger_entry(last).ok()) return {};

  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(repair_failure(CoreError::io(path, IoError::from_errno(errno))));
  if (::ftruncate(fd, static_cast<off_t>(cut)) != 0 || ::fsync(fd) != 0) {
    IoError e = IoError::from_errno(errno);
    ::close(fd);
    return fail(repair_failure(CoreError::io(path, std::move(e))));
  }
  if (::close(fd) != 0) {
    return fail(repair_failure(CoreError::io(path, IoError::from_errno(errno))));
  }
  release_lock(std::move(lock).value());
  return {};
}

Status<ContextError> repair_ledger_tail(const ProjectState& state) {
  return repair_ledger_tail(state, std::cerr);
}

}  // namespace kestrove
