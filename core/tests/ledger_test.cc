#include "core/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include "core/lock_file.h"
#include "core/project_state.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

LedgerEntry entry(std::uint64_t position) {
  LedgerEntry e;
  e.entry_id = "0b6f5c0e-3f4a-4c1e-9a57-2f1d8e7c6b5" + std::to_string(position % 10);
  e.contributor_id = "9d4c2b1a-0f3e-4d5c-8b7a-6e5f4d3c2b1a";
  e.causal_position = position;
  e.timestamp_local = "2026-12-17T20:00:00.123+00:00";
  e.entry_hash = std::string(64, 'a');
  e.signature = "sig";
  return e;
}

std::string line(std::uint64_t position) { return serialize_ledger_entry(entry(position)); }

// The ledger as visiting it hands it on: the entries, marked when their line
// lacks its line feed, and the tail; or the error's message.
struct Visited {
  std::vector<LedgerEntry> entries;
  std::vector<bool> complete;
  std::optional<IncompleteLine> tail;
  std::string error;
};
Visited visit(const fs::path& path) {
  Visited v;
  auto tail = visit_ledger(path, [&](LedgerEntry&& e, bool complete) {
    v.entries.push_back(std::move(e));
    v.complete.push_back(complete);
  });
  if (tail.ok()) {
    v.tail = std::move(tail).value();
  } else {
    v.error = tail.error().message();
  }
  return v;
}

// Visiting the ledger at `path` hands on what reading it gathers.
void expect_visit_reads_alike(const fs::path& path) {
  auto read = read_ledger(path);
  const Visited v = visit(path);
  if (!read.ok()) {
    EXPECT_EQ(v.error, read.error().message());
    return;
  }
  EXPECT_EQ(v.error, "");
  EXPECT_TRUE(v.entries == read->entries);
  EXPECT_EQ(v.tail, read->incomplete_tail);
  // Only an entry of a last line without its line feed is marked.
  for (size_t i = 0; i + 1 < v.complete.size(); ++i) EXPECT_TRUE(v.complete[i]) << i;
}

const std::string kPartial = R"({"entry_id":"0b6f5c0e-3f4a)";

// Reading `text` from the file at `path` (written here) gives what reading
// it held whole gives; so do reading its tail alone and visiting it. Returns
// the file's read.
Result<LedgerRead, CoreError> expect_reads_as_text(const fs::path& path, const std::string& text) {
  write_text(path, text);
  auto from_file = read_ledger(path);
  auto from_text = read_ledger_text(text, path);
  expect_visit_reads_alike(path);
  EXPECT_EQ(from_file.ok(), from_text.ok());
  if (!from_file.ok() || !from_text.ok()) {
    if (!from_file.ok() && !from_text.ok()) {
      EXPECT_EQ(from_file.error().message(), from_text.error().message());
    }
    return from_file;
  }
  EXPECT_EQ(from_file->entries.size(), from_text->entries.size());
  EXPECT_TRUE(from_file->entries == from_text->entries);
  EXPECT_EQ(from_file->incomplete_tail, from_text->incomplete_tail);
  EXPECT_EQ(read_ledger_tail(path).value(), from_file->incomplete_tail);
  return from_file;
}

struct ReadCase {
  const char* name;
  std::string text;
  size_t entries;
  std::optional<std::uint64_t> tail_line;   // the tail's line number
  std::optional<std::uint64_t> error_line;  // MalformedLedgerLine's line
};

TEST(ReadLedger, LinesEntriesTailsAndErrors) {
  TempDir t;
  const std::string a = line(1), b = line(2);
  const std::vector<ReadCase> cases = {
      {"empty file", "", 0, {}, {}},
      {"two lines with line feeds", a + "\n" + b + "\n", 2, {}, {}},
      {"last line without line feed", a + "\n" + b, 2, {}, {}},
      {"CR LF endings", a + "\r\n" + b + "\r\n", 2, {}, {}},
      {"partial last line", a + "\n" + kPartial, 1, 2, {}},
      {"single partial line", kPartial, 0, 1, {}},
      {"partial line with CR at the end", a + "\n" + kPartial + "\r", 1, 2, {}},
      {"failing last line with its line feed", a + "\n" + kPartial + "\n", 0, {}, 2},
      {"failing first line then a valid one", kPartial + "\n" + a + "\n", 0, {}, 1},
      {"failing line before a blank last line", a + "\n" + kPartial + "\n   ", 0, {}, 2},
      {"blank lines are counted", a + "\n\n \n" + kPartial + "\n", 0, {}, 4},
      {"Unicode white space lines are blank", a + "\n\u00a0\u3000\t\n" + b + "\n", 2, {}, {}},
      {"no-break space after the object", a + "\u00a0\n" + b + "\n", 0, {}, 1},
      {"byte-order mark", "\xef\xbb\xbf" + a + "\n", 0, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(t / "ledger.jsonl", c.text);
    auto r = read_ledger(t / "ledger.jsonl");
    if (c.error_line) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), CoreError::Kind::MalformedLedgerLine);
      EXPECT_EQ(r.error().line(), *c.error_line);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->entries.size(), c.entries);
    // The tail alone, read from the end, is the same, and so is what
    // visiting the ledger hands on.
    EXPECT_EQ(read_ledger_tail(t / "ledger.jsonl").value(), r->incomplete_tail);
    expect_visit_reads_alike(t / "ledger.jsonl");
    ASSERT_EQ(r->incomplete_tail.has_value(), c.tail_line.has_value());
    if (c.tail_line) {
      EXPECT_EQ(r->incomplete_tail->line_number, *c.tail_line);
    }
  }
}

TEST(ReadLedger, TailAndErrorCarryTheReaderMessage) {
  TempDir t;
  write_text(t / "ledger.jsonl", line(1) + "\n" + kPartial);
  auto r = read_ledger(t / "ledger.jsonl");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->entries[0], entry(1));
  const IncompleteLine& tail = *r->incomplete_tail;
  EXPECT_EQ(tail.raw_line, kPartial);
  EXPECT_EQ(tail.error, deserialize_ledger_entry(kPartial).error().message());
  EXPECT_NE(tail.error.find(" at line 1 column "), std::string::npos);

  write_text(t / "ledger.jsonl", line(1) + "\n" + kPartial + "\n");
  auto bad = read_ledger(t / "ledger.jsonl");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "failed to parse JSON at " + (t / "ledger.jsonl").string() + " line 2: " + tail.error);
}

TEST(ReadLedger, MissingIsEmptyButUnreadableIsAnError) {
  TempDir t;
  auto missing = read_ledger(t / "ledger.jsonl");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->entries.empty());
  EXPECT_FALSE(missing->incomplete_tail);

  write_text(t / "file", "x");
  EXPECT_TRUE(read_ledger(t / "file" / "ledger.jsonl").ok());  // ENOTDIR: missing

  fs::create_directory(t / "dir.jsonl");
  auto dir = read_ledger(t / "dir.jsonl");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().kind(), CoreError::Kind::Io);

  // Text that is not UTF-8 is the fault of its own line.
  write_text(t / "latin1.jsonl", "\xe9\n");
  auto latin1 = read_ledger(t / "latin1.jsonl");
  ASSERT_FALSE(latin1.ok());
  EXPECT_EQ(latin1.error().message(), "failed to parse JSON at " + (t / "latin1.jsonl").string() +
                                          " line 1: invalid UTF-8 at line 1 column 1");
}

// A ledger long enough to be read in chunks and parsed on several threads
// reads as the same text read line by line would: the same entries, the same
// tail, or the same first error with its line number, wherever the fault is
// (early, at a chunk's edge, near the end).
TEST(ReadLedger, LongLedgersReadAsTheirTextLineByLine) {
  TempDir t;
  const fs::path path = t / "ledger.jsonl";
  std::vector<std::string> lines;
  size_t bytes = 0;
  for (std::uint64_t i = 0; bytes < (17u << 20); ++i) {
    LedgerEntry e = entry(i);
    e.notes = std::string(3000 + i % 500, static_cast<char>('a' + i % 26)) + "\u00e9";
    lines.push_back(serialize_ledger_entry(e));
    if (i % 97 == 5) lines.back() += '\r';  // CR LF
    if (i % 131 == 7) lines.push_back("  \t");
    bytes += lines.back().size() + 1;
  }
  const auto joined = [](const std::vector<std::string>& ls) {
    std::string out;
    for (const auto& l : ls) out += l + "\n";
    return out;
  };
  // The line at about this share of the file.
  const auto line_at = [&](double share) { return static_cast<size_t>(share * lines.size()); };
  struct Case {
    const char* name;
    std::function<std::string()> text;
  };
  const std::vector<Case> cases = {
      {"all entries", [&] { return joined(lines); }},
      {"malformed early",
       [&] {
         auto ls = lines;
         ls[3] = "{\"entry_id\":1}";
         return joined(ls);
       }},
      {"malformed past the first chunk, and again later",
       [&] {
         auto ls = lines;
         ls[line_at(0.97)].insert(10, "x");
         ls[line_at(0.99)] = "garbage";
         return joined(ls);
       }},
      {"not UTF-8 in the middle",
       [&] {
         auto ls = lines;
         ls[line_at(0.5)][100] = '\xff';
         return joined(ls);
       }},
      {"unfinished last line", [&] { return joined(lines) + lines[0].substr(0, 2000); }},
      {"last line without its line feed", [&] { return joined(lines) + lines[1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)expect_reads_as_text(path, c.text());
  }
}

// Lines longer than the reader's buffer (1 MiB, or 16 MiB once a ledger is
// long enough to be parsed on several threads) stream by; what the reader
// makes of them is what it makes of the same text held whole.
TEST(ReadLedger, LinesLongerThanTheBufferReadAsTheirText) {
  TempDir t;
  const fs::path path = t / "ledger.jsonl";
  const std::string a = line(1) + "\n", b = line(2);
  constexpr size_t kLong = 3u << 20;
  LedgerEntry big = entry(3);
  // Two-byte characters: the buffer's ends cut some of them in two.
  big.notes = std::string("x") + [] {
    std::string s;
    for (size_t i = 0; i < kLong / 2; ++i) s += "\u00e9";
    return s;
  }();
  const std::string big_line = serialize_ledger_entry(big);
  std::string late_bad = big_line;
  late_bad[late_bad.size() - 1000] = '\xff';
  std::string blank;
  while (blank.size() < kLong) blank += " \u3000\t";
  const std::string nuls(kLong, '\0');
  // Long enough for the reader's threads and their 16 MiB buffer.
  std::string many;
  while (many.size() < (5u << 20)) many += a;

  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a long entry amid others", a + big_line + "\n" + b + "\n"},
      {"a long entry last, without its line feed", a + big_line},
      {"a long entry with CR LF", a + big_line + "\r\n" + b},
      {"a long blank line", a + blank + "\n" + b + "\n"},
      {"a long blank last line", a + blank},
      {"NUL bytes amid entries", a + nuls + "\n" + b + "\n"},
      {"NUL bytes last", a + nuls},
      {"NUL bytes last, with a CR", a + nuls + "\r"},
      {"a byte that is not UTF-8 far into an entry, amid others", a + late_bad + "\n" + b},
      {"a byte that is not UTF-8 far into the last line", a + late_bad},
      {"a torn long entry last", a + big_line.substr(0, big_line.size() - 7)},
      {"NUL bytes last after many entries", many + std::string(17u << 20, '\0')},
      {"a long entry after many entries", many + big_line + "\n" + std::string(17u << 20, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from_file = expect_reads_as_text(path, c.text);
    if (from_file.ok() && from_file->incomplete_tail) {
      // Its length and start are kept, never the whole line.
      const IncompleteLine& tail = *from_file->incomplete_tail;
      EXPECT_EQ(tail.length, c.text.size() - c.text.rfind('\n') - 1);
      EXPECT_LE(tail.raw_line.size(), kIncompleteLineKept);
    }
  }
}

TEST(ShownRawLine, CutsAfter120Characters) {
  EXPECT_EQ(shown_raw_line(std::string(120, 'x')), std::string(120, 'x'));
  EXPECT_EQ(shown_raw_line(std::string(121, 'x')), std::string(120, 'x') + "...");
  std::string wide;
  for (int i = 0; i < 121; ++i) wide += "\u00e9";
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += "\u00e9";
  EXPECT_EQ(shown_raw_line(wide), cut + "...");
}

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.paths.ledger_file = t_ / "ledger.jsonl"; }

  // Loads the ledger as a job would, then repairs it.
  std::pair<Status<ContextError>, std::string> load_and_repair(const std::string& text) {
    write_text(state_.paths.ledger_file, text);
    state_.ledger = read_ledger(state_.paths.ledger_file).value();
    std::ostringstream err;
    auto s = repair_ledger_tail(state_, err);
    return {std::move(s), err.str()};
  }

  // The files repairs kept what they cut in, by name.
  std::vector<fs::path> cut_files() const {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(t_.path())) {
      if (f.path().filename().string().starts_with("ledger.jsonl.cut-")) out.push_back(f.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir t_;
  ProjectState state_;
};

TEST_F(RepairTest, CutsThePartialLineAfterWarning) {
  const std::string good = line(1) + "\n" + line(2) + "\n";
  auto [status, err] = load_and_repair(good + kPartial);
  ASSERT_TRUE(status.ok()) << status.error().display();
  EXPECT_EQ(read_text(state_.paths.ledger_file), good);
  // What was cut is kept beside the ledger, and the warning names the file.
  const std::vector<fs::path> kept = cut_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), kPartial);
  EXPECT_EQ(err, "WARNING: ledger.jsonl line 3 is incomplete (" +
                     state_.ledger.incomplete_tail->error +
                     ") \u2014 this is the signature of a process killed mid-write. Discarding "
                     "the partial line and continuing; all prior entries are intact.\n  raw: " +
                     kPartial + "\n  kept in: " + kept[0].string() + "\n");
  EXPECT_TRUE(state_.ledger.incomplete_tail.has_value());  // the state is left as loaded
  EXPECT_EQ(read_ledger(state_.paths.ledger_file)->entries.size(), 2u);

  // A second cut in the same second gets a name of its own.
  auto [again, err2] = load_and_repair(good + "{\"x");
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(cut_files().size(), 2u);
}

// A last line longer than the reader's buffer is cut only when it is no
// entry, and kept whole when it is.
TEST_F(RepairTest, LongLastLinesAreCutOnlyWhenTheyAreNoEntry) {
  const std::string good = line(1) + "\n";
  LedgerEntry big = entry(2);
  big.notes = std::string(3u << 20, 'n');
  const std::string big_line = serialize_ledger_entry(big);
  const struct {
    const char* name;
    std::string last;
    bool cut;
  } cases[] = {
      {"a torn long entry", big_line.substr(0, big_line.size() - 2), true},
      {"a long line of NUL bytes", std::string(3u << 20, '\0'), true},
      {"a long blank line", std::string(3u << 20, ' '), false},
      {"a long entry without its line feed", big_line, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& f : cut_files()) fs::remove(f);
    write_text(state_.paths.ledger_file, good + kPartial);
    state_.ledger = read_ledger(state_.paths.ledger_file).value();  // loaded with a tail
    write_text(state_.paths.ledger_file, good + c.last);
    std::ostringstream err;
    auto status = repair_ledger_tail(state_, err);
    ASSERT_TRUE(status.ok()) << status.error().display();
    EXPECT_EQ(read_text(state_.paths.ledger_file), c.cut ? good : good + c.last);
    const std::vector<fs::path> kept = cut_files();
    ASSERT_EQ(kept.size(), c.cut ? 1u : 0u);
    if (c.cut) {
      EXPECT_TRUE(read_text(kept[0]) == c.last);
    }
  }
}

TEST_F(RepairTest, ASinglePartialLineLeavesAnEmptyFile) {
  auto [status, err] = load_and_repair(kPartial);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(read_text(state_.paths.ledger_file), "");
}

TEST_F(RepairTest, NoTailMeansNoOutputAndNoChange) {
  const std::string text = line(1) + "\n" + line(2);
  auto [status, err] = load_and_repair(text);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text(state_.paths.ledger_file), text);
}

TEST_F(RepairTest, OnlyTheFileAsItIsNowIsCut) {
  // Loaded with a tail; meanwhile another process repaired it and appended.
  write_text(state_.paths.ledger_file, line(1) + "\n" + kPartial);
  state_.ledger = read_ledger(state_.paths.ledger_file).value();
  for (const std::string& now : {line(1) + "\n" + line(2) + "\n",  // ends in a line feed
                                 line(1) + "\n" + line(2)}) {      // a last line that parses
    write_text(state_.paths.ledger_file, now);
    std::ostringstream err;
    ASSERT_TRUE(repair_ledger_tail(state_, err).ok());
    EXPECT_NE(err.str(), "");  // the warning is written all the same
    EXPECT_EQ(read_text(state_.paths.ledger_file), now);
  }
}

TEST_F(RepairTest, FailuresCarryTheRepairContext) {
  write_text(state_.paths.ledger_file, kPartial);
  state_.ledger = read_ledger(state_.paths.ledger_file).value();
  fs::remove(state_.paths.ledger_file);
  std::ostringstream err;
  auto s = repair_ledger_tail(state_, err);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().display().starts_with(
      "failed to repair truncated ledger tail: I/O error at " + state_.paths.ledger_file.string()));
  EXPECT_FALSE(fs::exists(state_.paths.ledger_file));  // never created
}

TEST_F(RepairTest, WaitsForTheLedgerLock) {
  write_text(state_.paths.ledger_file, kPartial);
  state_.ledger = read_ledger(state_.paths.ledger_file).value();
  auto held = acquire_lock(state_.paths.ledger_file);
  ASSERT_TRUE(held.ok());
  std::optional<Status<ContextError>> result;
  std::ostringstream err;
  std::thread repairer([&] { result.emplace(repair_ledger_tail(state_, err)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(read_text(state_.paths.ledger_file), kPartial);  // not cut while the lock is held
  release_lock(std::move(held).value());
  repairer.join();
  ASSERT_TRUE(result->ok());
  EXPECT_EQ(read_text(state_.paths.ledger_file), "");
}

}  // namespace
}  // namespace kestrove
