#pragma once
// Reading a session's ledger.jsonl, and cutting an unfinished last line left
// by a process that died while appending.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/ledger_entry.h"
#include "platform/result.h"

namespace kestrove {

struct ProjectState;

// The last line of a ledger when it fails to parse and no line feed follows
// it: the mark of an append that never finished.
struct IncompleteLine {
  // As read, a carriage return at the very end included, when the line is
  // at most kIncompleteLineKept bytes long; else its first bytes up to that
  // many (cut at a character's start). Bytes that are not UTF-8 (a character
  // cut short) are shown as U+FFFD. A line of any length is held no longer.
  std::string raw_line;
  std::string error;              // the JSON reader's message for the line
  std::uint64_t line_number = 0;  // 1-based, blank lines counted
  std::uint64_t length = 0;       // the line's length in bytes, as read

  bool operator==(const IncompleteLine&) const = default;
};

// How much of an incomplete line is kept: more than the 120 characters the
// repair warning shows, at any width of character.
inline constexpr size_t kIncompleteLineKept = 1024;

struct LedgerRead {
  std::vector<LedgerEntry> entries;  // every line that parsed, in file order
  std::optional<IncompleteLine> incomplete_tail;
};

// Reads every entry of `path`. A missing ledger reads as empty. Each line is
// taken on its own: blank lines (Unicode White_Space only) are skipped; a
// line that is not valid UTF-8 or fails to parse is the incomplete tail when
// it is the last line and the file does not end in a line feed, whatever
// bytes it holds, and CoreError::MalformedLedgerLine with its number
// otherwise. CoreError::Io when the file can't be looked at or read, or is a
// symbolic link, FIFO or anything else but a regular file.
// The file is read a chunk at a time and never held whole; a ledger of 4 MiB
// or more is parsed on several threads (joined before it returns), with the
// same entries, tail and first error as line by line. A line longer than a
// chunk is not held either: it streams by while its UTF-8 is checked, and its
// verdict comes from its start, unless its start reads as the beginning of a
// valid entry; only such a line is then read whole. Running out of memory is
// CoreError::Io ("Cannot allocate memory"), never an exception.
Result<LedgerRead, CoreError> read_ledger(const std::filesystem::path& path);

// Only the incomplete tail read_ledger would find, for a caller that needs
// none of the entries: the last line is looked for from the end of the file,
// and only when it is unfinished are the line feeds before it counted (for its
// line number; holes are not read). Lines further up are not parsed: a
// malformed one is found by reading the whole ledger. Nothing for a missing
// ledger; CoreError::Io when the file can't be read.
Result<std::optional<IncompleteLine>, CoreError> read_ledger_tail(
    const std::filesystem::path& path);

// What visit_ledger_lines read.
struct LedgerLinesRead {
  LedgerRead ledger;
  // The offset in the file just after the last line feed read: the lines
  // before it are complete and need not be read again.
  std::uint64_t end_of_lines = 0;
  // How many of the entries come from those complete lines: all but the
  // one from an unfinished last line that parsed, if any.
  std::size_t complete_entries = 0;
};

// Called with each entry of a ledger in file order; `complete` is false only
// for an entry read from a last line that lacks its line feed.
using LedgerEntryVisitor = std::function<void(LedgerEntry&& entry, bool complete)>;

// The lines of an open ledger from byte `offset` (the start of a line) to its
// end, taken as read_ledger takes a whole file; line numbers in errors count
// from that offset. For readers that keep what they read and come back for
// the lines appended since. `path` only names the file in errors. Each entry
// is handed to `visit` as soon as its chunk of the file is parsed, and let go,
// so that what is held at a time does not grow with the ledger: the result's
// ledger.entries is empty. On a malformed line the entries before it have
// been visited already: the caller keeps nothing of them.
Result<LedgerLinesRead, CoreError> visit_ledger_lines(int fd, std::uint64_t offset,
                                                      const std::filesystem::path& path,
                                                      const LedgerEntryVisitor& visit);

// The same over a whole ledger file, as read_ledger reads it (a missing one
// has no entries); returns its incomplete tail.
Result<std::optional<IncompleteLine>, CoreError> visit_ledger(const std::filesystem::path& path,
                                                              const LedgerEntryVisitor& visit);

// The same for the whole content of a ledger already in memory; `path` only
// names the file in errors.
Result<LedgerRead, CoreError> read_ledger_text(std::string_view text,
                                               const std::filesystem::path& path);

// A line of a ledger, found from where it ends.
struct LedgerLineAt {
  std::uint64_t start = 0;  // just after the line feed before it; 0 for the first line
  // When judged: its first bytes (up to a megabyte), and the entry it is or
  // the reason it is none; neither for a blank line.
  std::string head;
  std::optional<LedgerEntry> entry;
  std::optional<std::string> reason;
};

// The line of the open ledger `fd` that ends at byte `end` (where its line
// feed is, or the end of the file), however long it is: its start is looked
// for from `end` backwards a chunk at a time, holes passed over unread. With
// `judge`, it is also judged as read_ledger judges a line: one longer than a
// megabyte streams by, and is read whole only when its start reads as the
// beginning of a valid entry. Running out of memory is the I/O error "Cannot
// allocate memory".
Result<LedgerLineAt, IoError> ledger_line_ending_at(int fd, std::uint64_t end, bool judge);

// When `state` was loaded with an incomplete tail: warns on `err` and cuts
// the ledger back to just after its last line feed. The cut is worked out
// from the file as it is now, under the ledger lock, and made only if its last
// line still is no entry and still lacks a line feed. The bytes cut are kept
// first in "ledger.jsonl.cut-<UTC time>" beside the ledger (flushed, and named
// on `err` after the cut); the length change is flushed to disk before the
// lock is released. `state` is not changed. The file is never held whole: the
// last line feed is looked for from the end, holes (never written, so no line
// feed) are passed over unread, and the cut bytes are copied a chunk at a
// time, holes left as holes.
// Failures carry the context "failed to repair truncated ledger tail".
// Takes the ledger lock: never call it while holding that lock.
Status<ContextError> repair_ledger_tail(const ProjectState& state, std::ostream& err);
Status<ContextError> repair_ledger_tail(const ProjectState& state);

// One ledger line as an entry, or the reason it is none: "invalid UTF-8 at
// line 1 column N" (N the first bad byte, counted from 1) or the JSON
// reader's message.
Result<LedgerEntry, std::string> parse_ledger_line(std::string_view line);

// The raw text shown in the repair warning: at most 120 characters, then
// "..." when there were more.
std::string shown_raw_line(const std::string& raw_line);

}  // namespace kestrove
