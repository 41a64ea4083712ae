// A store tried the way a power cut, an attacker or a careless script would:
// FIFOs and symbolic links where store and lock files should be, ledgers cut
// inside a character, overwritten with NUL bytes or shortened by whole lines,
// texts and numbers the entry hash can't carry, and leftovers of killed
// writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>

#include "core/chain_verify.h"
#include "core/ledger.h"
#include "core/manifest_head.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/project_state.h"
#include "core/registry_ops.h"
#include "core/utf8.h"
#include "session_test_util.h"

namespace kestrove {
namespace {

using testing::read_text;
using testing::TestSession;
using testing::write_text;
namespace fs = std::filesystem;

// Runs `op` in a child process that the alarm ends after `limit`; returns
// what `op` returned, or nothing when it was still running then.
std::optional<std::string> run_bounded(const std::function<std::string()>& op,
                                       std::chrono::seconds limit) {
  // The pipe carries the child's text back to the parent.
  int fds[2];
  // Setup failures come back as text, not as nullopt, so they show up as a mismatch and aren't
  // mistaken for a hang.
  if (::pipe(fds) != 0) return "pipe failed";
  // The child works on a copy of the memory: what `op` changes in the fixture, such as the
  // manifest held there, is lost to the parent. Only its changes to files and the returned text
  // survive.
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(static_cast<unsigned>(limit.count()));
    // From here the alarm is running. SIGALRM's default action ends the process even while it is
    // blocked in a system call, such as the open of a FIFO that nobody writes to.
    std::string out;
    try {
      out = op();
    } catch (const std::exception& e) {  // never back into the test in this process
      out = std::string("threw ") + e.what();
    }
    // The text goes out in one write, and _exit then ends the child without running destructors,
    // so its copy of the fixture can't clean up files the parent still uses.
    ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent gave up its own write end first; while it held that end open, the read loop would
  // never see the end of the data. Reading to the end before waiting also lets a child finish
  // whose text is larger than the pipe can buffer.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status. That covers the alarm and also a crash, so
  // nullopt can mean either.
  if (!WIFEXITED(status)) return std::nullopt;
  return out;
}

// Every file below `dir` with its content, links as "-> target".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // A map keyed by relative path makes two snapshots comparable with ==, whatever order the
  // directory was read in.
  std::map<std::string, std::string> out;
  for (const auto& f : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(f.path(), dir).string();
    // Links have to be tested first: is_regular_file follows a link and would record the target's
    // content instead.
    if (f.is_symlink()) {
      out[name] = "-> " + fs::read_symlink(f.path()).string();
    } else if (f.is_regular_file()) {
      out[name] = read_text(f.path());
    } else {
      // Directories and FIFOs get a fixed mark. Their content isn't read, which for a FIFO could
      // block.
      out[name] = "(other)";
    }
  }
  return out;
}

// A session that load_project_state can load: pointer file and config.json
// besides TestSession's manifest, and one signed entry.
class HostileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_pointer_file(s_.paths().pointer_file, s_.manifest().work_id).ok());
    ASSERT_TRUE(write_project_config(s_.paths().config_file, default_project_config()).ok());
    auto first = s_.append("first take");
    ASSERT_TRUE(first.ok()) << first.error().display();
    // Lies beside the store folder, not in it, so anything that appears here was written through a
    // planted link.
    outside_ = s_.dir() / "outside";
    fs::create_directories(outside_);
  }

  fs::path store_root() const { return s_.dir() / "store"; }
  fs::path registry() const { return store_root() / "registry.json"; }

  // The three helpers below turn a result into text, either a fixed word or the full error
  // display. Text can cross the pipe of run_bounded, and one comparison then checks both success
  // and wording.
  std::string load() {
    auto r = load_project_state(s_.paths().folder);
    return r.ok() ? "loaded" : r.error().display();
  }
  std::string append(const std::string& note = "next take") {
    auto r = s_.append(note);
    return r.ok() ? "appended" : r.error().display();
  }
  std::string register_session() {
    auto r = register_project(s_.manifest().work_id, s_.paths().folder.string(), std::nullopt,
                              std::chrono::seconds(2));
    return r.ok() ? "registered" : r.error().display();
  }

  TestSession s_;
  fs::path outside_;
};

TEST_F(HostileStore, FifosAndLinksWhereStoreAndLockFilesShouldBeFailClearlyAndAtOnce) {
  const fs::path m = s_.paths().manifest_file, c = s_.paths().config_file,
                 l = s_.paths().ledger_file, g = registry();
  // `+=` adds to the file name without a separator, so ledger.jsonl becomes ledger.jsonl.lock
  // beside it.
  fs::path l_lock = l, g_lock = g;
  l_lock += ".lock";
  g_lock += ".lock";
  // A registration that works comes first, so a later refusal is due to what was planted and not
  // to the session.
  ASSERT_EQ(register_session(), "registered");
  const std::string ledger_lock_context = "failed to acquire the ledger lock for " + l.string() +
                                          " " + std::string(kLockHolderHint) + ": ";

  enum class Op { Load, Append, Register };
  struct Target {
    fs::path path;
    Op op;
    std::string context;  // the display up to the I/O error's own text
  };
  // The manifest and the ledger appear twice because loading and appending each read them and must
  // each refuse. The lock files are tried with the operation that takes the lock.
  const std::vector<Target> targets = {
      {m, Op::Load, "failed to load " + m.string() + ": I/O error at " + m.string() + ": "},
      {m, Op::Append, "failed to load " + m.string() + ": I/O error at " + m.string() + ": "},
      {c, Op::Load, "failed to load " + c.string() + ": I/O error at " + c.string() + ": "},
      {l, Op::Load, "failed to read " + l.string() + ": I/O error at " + l.string() + ": "},
      {l, Op::Append, "failed to read " + l.string() + ": I/O error at " + l.string() + ": "},
      {l_lock, Op::Append, ledger_lock_context + "I/O error at " + l_lock.string() + ": "},
      {g, Op::Register, "failed to load " + g.string() + ": I/O error at " + g.string() + ": "},
      {g_lock, Op::Register,
       "failed to acquire the registry lock: I/O error at " + g_lock.string() + ": "},
  };
  enum class Kind { Fifo, LinkToOutsideCopy, LinkToNothingOutside };
  // Both kinds of link expect the same reason: a link is refused for being one, whether or not its
  // target exists.
  const std::pair<Kind, std::string> kinds[] = {
      {Kind::Fifo, "not a regular file"},
      {Kind::LinkToOutsideCopy, "a symbolic link, not a regular file"},
      {Kind::LinkToNothingOutside, "a symbolic link, not a regular file"},
  };

  for (const Target& t : targets) {
    for (const auto& [kind, reason] : kinds) {
      const fs::path saved = t.path.string() + ".saved";
      // A target may be missing at this point, so moving it away and bringing it back both depend
      // on this flag.
      const bool existed = fs::exists(t.path);
      if (existed) fs::rename(t.path, saved);
      const fs::path outside = outside_ / t.path.filename();
      if (kind == Kind::Fifo) {
        // Opening a FIFO for reading normally waits for a writer, and none comes here. This is the
        // case that needs the time limit.
        ASSERT_EQ(::mkfifo(t.path.c_str(), 0600), 0);
      } else {
        // Without an original there is nothing to copy, and this kind then also leaves a dangling
        // link.
        if (kind == Kind::LinkToOutsideCopy && existed) fs::copy_file(saved, outside);
        fs::create_symlink(outside, t.path);
      }
      // Taken after the copy is in place and before the operation runs, so the later comparison
      // catches a changed copy as well as a file created through the dangling link.
      const auto before = snapshot(outside_);

      const auto shown = run_bounded(
          [&] {
            switch (t.op) {
              case Op::Load:
                return load();
              case Op::Append:
                return append();
              case Op::Register:
                return register_session();
            }
            // The switch returns for each Op; this line gives the lambda a value on the path that
            // remains after it.
            return std::string();
          },
          std::chrono::seconds(20));
      const std::string where = t.path.filename().string() + ", " + reason +
                                (kind == Kind::LinkToNothingOutside ? " (dangling)" : "");
      ASSERT_TRUE(shown.has_value()) << where << ": still running after 20 s";
      // The whole display has to match, so the error must name the right file and the right step
      // as well as the reason.
      EXPECT_EQ(*shown, t.context + reason) << where;
      EXPECT_EQ(snapshot(outside_), before) << where << ": something was written outside";

      // Removing the path takes away the link and not its target. The outside folder is emptied
      // because both link kinds use the same target name: a copy left behind would turn the
      // dangling case into a link to a real file.
      fs::remove(t.path);
      fs::remove_all(outside_);
      fs::create_directories(outside_);
      if (existed) fs::rename(saved, t.path);
    }
  }
  // The store is whole again.
  EXPECT_EQ(load(), "loaded");
  // Appending as well as loading shows that the refused attempts left the ledger, its head and the
  // locks usable.
  EXPECT_EQ(append(), "appended");
}

// The second entry's line, its notes holding characters of two, three and
// four bytes, cut at every byte offset: the cut line is the repairable tail,
// whatever bytes it ends in.
TEST_F(HostileStore, ALineCutInsideACharacterIsTheRepairableTail) {
  // Kept from before the second append, so that it can be put back together with the torn ledger.
  const std::string manifest_after_first = read_text(s_.paths().manifest_file);
  ASSERT_EQ(append("caf\u00e9 \u20ac5 \U0001D11E clef \u00e9\u20ac\U0001D11E"), "appended");
  const std::string ledger = read_text(s_.paths().ledger_file);
  const size_t first_end = ledger.find('\n') + 1;
  const std::string first = ledger.substr(0, first_end);
  // The last character of the ledger is the newline that ends the second entry. It is left out, so
  // each tail built from this string is an unfinished line.
  const std::string second = ledger.substr(first_end, ledger.size() - first_end - 1);
  const size_t note_at = second.find("caf");
  ASSERT_NE(note_at, std::string::npos);

  // A power cut loses the unflushed line and the manifest write after it.
  const auto torn_as = [&](const std::string& tail) {
    // Both files go back together. A manifest that still recorded two entries against a ledger of
    // one would make the append after the repair fail as a missing head.
    write_text(s_.paths().ledger_file, first + tail);
    write_text(s_.paths().manifest_file, manifest_after_first);
  };
  const auto expect_tail = [&](const std::string& what) {
    auto read = read_ledger(s_.paths().ledger_file);
    ASSERT_TRUE(read.ok()) << what << ": " << read.error().message();
    EXPECT_EQ(read->entries.size(), 1u) << what;
    ASSERT_TRUE(read->incomplete_tail.has_value()) << what;
    EXPECT_EQ(read->incomplete_tail->line_number, 2u) << what;
    // The file may end in half a character, but the text kept for display must still be valid
    // UTF-8.
    EXPECT_TRUE(is_valid_utf8(read->incomplete_tail->raw_line)) << what;
  };
  // Goes the whole way a user would: load, cut the tail, then append to what is left.
  const auto expect_repair_then_append = [&](const std::string& what) {
    auto state = load_project_state(s_.paths().folder);
    ASSERT_TRUE(state.ok()) << what << ": " << state.error().display();
    std::ostringstream err;
    auto repaired = repair_ledger_tail(state.value(), err);
    ASSERT_TRUE(repaired.ok()) << what << ": " << repaired.error().display();
    // The cut must fall exactly after the first entry's newline, with no byte of the tail left and
    // none of the entry lost.
    EXPECT_EQ(read_text(s_.paths().ledger_file), first) << what;
    // The copy in memory has moved on with earlier appends, while the files were set back. The
    // loaded manifest replaces it so that both describe the same head.
    s_.manifest() = state->manifest;
    EXPECT_EQ(append("after the repair"), "appended") << what;
  };

  // Starts at 1 because a cut at 0 leaves no tail, and stops before the full length, where the
  // JSON would be whole and lack just its newline.
  for (size_t k = 1; k < second.size(); ++k) {
    torn_as(second.substr(0, k));
    expect_tail("cut at " + std::to_string(k));
    // A failed ASSERT inside the lambda returns from the lambda alone. Without this check the loop
    // would go on and repeat the failure for each later cut.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Repair and append where the cut splits a character of the note.
  for (size_t k = note_at; k < second.size(); ++k) {
    const unsigned char next = static_cast<unsigned char>(second[k]);
    // Continuation bytes have the form 10xxxxxx. For é, stored as C3 A9, a cut before A9 leaves a
    // lone C3 and is tried (A9 & C0 = 80); a cut before C3 splits nothing and is skipped (C3 & C0
    // = C0).
    if ((next & 0xC0) != 0x80) continue;  // only cuts before a continuation byte
    torn_as(second.substr(0, k));
    expect_repair_then_append("repair at " + std::to_string(k));
  }
  // NUL bytes where the tail should be: alone, after a cut character, and
  // over the end of a whole line.
  const std::vector<std::pair<std::string, std::string>> nul_tails = {
      {"NUL bytes only", std::string(64, '\0')},
      {"NUL bytes after a cut character", second.substr(0, note_at + 4) + std::string(16, '\0')},
      {"NUL bytes over the line's end",
       second.substr(0, second.size() - 40) + std::string(40, '\0')},
  };
  // In the second case, note_at + 4 keeps "caf" and the first of é's two bytes. The third replaces
  // the last 40 bytes of the line, so its length stays the same while its end is lost.
  for (const auto& [what, tail] : nul_tails) {
    torn_as(tail);
    expect_tail(what);
    expect_repair_then_append(what);
  }
}

// A ledger whose end was blown up to 1 GiB (a hole, as `truncate -s 1G`
// leaves, or a torn line and then a hole) loads, repairs and appends in a
// process whose address space is limited to 2.5 GiB; the bytes cut are kept
// whole, and the hole stays a hole in the file that keeps them.
TEST_F(HostileStore, AOneGigabyteUnfinishedTailIsRepairedInBoundedMemory) {
  // This is the length of the whole file, entries included, and not of the hole alone.
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  ASSERT_EQ(append("second"), "appended");
  ASSERT_EQ(append("third"), "appended");
  const std::string three = read_text(s_.paths().ledger_file);
  const fs::path ledger = s_.paths().ledger_file;
  const fs::path store_dir = s_.paths().store_dir;
  // Restored for each case, because the append in the previous case's child also rewrote the
  // manifest on disk.
  const std::string manifest_text = read_text(s_.paths().manifest_file);

  const struct {
    const char* what;
    std::string torn;  // written after the three entries, before the hole
  } cases[] = {
      {"a hole only", ""},
      {"a torn line, then a hole", R"({"entry_id":"00000000-0000-4000-8000-00000000)"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case's repair kept, so that the check for exactly one kept file
    // below counts this case's alone.
    for (const auto& f : fs::directory_iterator(store_dir)) {
      if (f.path().filename().string().starts_with("ledger.jsonl.cut-")) fs::remove(f.path());
    }
    write_text(ledger, three + c.torn);
    write_text(s_.paths().manifest_file, manifest_text);
    // Truncating to a larger size extends the file with a hole, which reads as NUL bytes but takes
    // up almost no disk space.
    ASSERT_EQ(::truncate(ledger.c_str(), static_cast<off_t>(kSize)), 0);

    const auto shown = run_bounded(
        [&] {
#if !defined(__SANITIZE_ADDRESS__)  // ASan reserves more address space than this
          // 2.5 x 2^30 bytes. The hard limit is lowered too and can't normally be raised again,
          // which is one more reason to run this in a child: the parent's own checks stay
          // unlimited.
          const rlimit limit{2'684'354'560, 2'684'354'560};
          if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
#endif
          auto state = load_project_state(s_.paths().folder);
          if (!state.ok()) return "load: " + state.error().display();
          const auto& tail = state->ledger.incomplete_tail;
          if (state->ledger.entries.size() != 3 || !tail) return std::string("no tail");
          // Packs the verdict on the tail into one line that the parent can compare: where it is,
          // how long it is and why it doesn't parse.
          std::string out = "line " + std::to_string(tail->line_number) + ", " +
                            std::to_string(tail->length) + " bytes: " + tail->error;
          // `length` counts the whole tail, while raw_line may hold just a beginning of it.
          // Keeping more than the limit adds words that the expected text lacks, which fails the
          // comparison.
          if (tail->raw_line.size() > kIncompleteLineKept) out += " (the whole line kept)";
          std::ostringstream err;
          if (auto r = repair_ledger_tail(state.value(), err); !r.ok()) {
            return "repair: " + r.error().display();
          }
          s_.manifest() = state->manifest;
          return out + "; " + append("after the repair");
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(shown.has_value()) << c.what << ": the process died or ran past 120 s";
    const std::string& cut = c.torn;
    // The tail is everything after the three entries, so the torn line counts along with the hole.
    const std::uint64_t tail_bytes = kSize - three.size();
    // The reader stops at the first NUL byte: the line's verdict is that of
    // its start.
    const std::string error = parse_ledger_line(c.torn + std::string(64, '\0')).error();
    EXPECT_EQ(*shown, "line 4, " + std::to_string(tail_bytes) + " bytes: " + error + "; appended")
        << c.what;

    // The ledger is the three entries and the new one.
    const std::string now = read_text(ledger);
    EXPECT_EQ(now.substr(0, three.size()), three) << c.what;
    // Three newlines from the old entries and one from the new: nothing of the tail was completed
    // into a line of its own.
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 4) << c.what;

    // The bytes cut are kept, byte for byte, the hole as a hole.
    std::vector<fs::path> kept;
    for (const auto& f : fs::directory_iterator(store_dir)) {
      if (f.path().filename().string().starts_with("ledger.jsonl.cut-")) kept.push_back(f.path());
    }
    // One repair leaves one kept file; none would mean the bytes were lost.
    ASSERT_EQ(kept.size(), 1u) << c.what;
    struct stat st;
    ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), tail_bytes) << c.what;
    // st_blocks counts units of 512 bytes, so less than 1 MiB may really be allocated for a file
    // almost 1 GiB long.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20)
        << c.what << ": the hole was written out";
    const int fd = ::open(kept[0].c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string head(cut.size(), '\0');
    // With the "hole only" case the head is empty: pread is asked for 0 bytes, returns 0, and the
    // comparison holds.
    ASSERT_EQ(::pread(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(head, cut) << c.what;
    // Past the torn line only NUL bytes: holes, or data that holds nothing else.
    std::vector<char> chunk(1 << 20);
    bool zeros = true;
    // Walks from one stretch of data to the next and skips the holes, which read as zeros by
    // definition. On a file system that reports no holes, the whole rest counts as data and is
    // read.
    for (off_t at = static_cast<off_t>(cut.size()); zeros;) {
      const off_t data = ::lseek(fd, at, SEEK_DATA);
      if (data < 0) break;  // only a hole follows
      // The end of a file counts as a hole, so a stretch of data that reaches the end still gets a
      // bound past its start.
      const off_t hole = ::lseek(fd, data, SEEK_HOLE);
      ASSERT_GT(hole, data);
      for (at = data; at < hole && zeros;) {
        // The read is capped at the end of the stretch, so it doesn't run on into the hole.
        const ssize_t n = ::pread(
            fd, chunk.data(), std::min<size_t>(chunk.size(), static_cast<size_t>(hole - at)), at);
        ASSERT_GT(n, 0);
        // Clearing this flag ends both loops at the first piece that holds another byte.
        zeros = std::all_of(chunk.begin(), chunk.begin() + n, [](char b) { return b == 0; });
        at += n;
      }
    }
    ::close(fd);
    EXPECT_TRUE(zeros) << c.what << ": the kept hole holds other bytes";
  }
}

TEST_F(HostileStore, InvalidUtf8InACompleteLineIsThatLinesError) {
  ASSERT_EQ(append("caf\u00e9"), "appended");
  const std::string ledger = read_text(s_.paths().ledger_file);
  // Adding 3 steps over "caf" to C3.
  const size_t at = ledger.find("caf\xc3\xa9") + 3;  // the é's first byte
  ASSERT_NE(at, std::string::npos);
  const size_t line_start = ledger.rfind('\n', at) + 1;
  std::string bad = ledger;
  // FF occurs nowhere in valid UTF-8. Replacing one byte by one byte keeps the offsets, so the
  // column can be worked out from the old text.
  bad[at] = '\xff';
  write_text(s_.paths().ledger_file, bad);

  auto read = read_ledger(s_.paths().ledger_file);
  // The line still ends in a newline, so it counts as complete. Unlike a cut tail it isn't offered
  // for repair, and the read fails.
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "failed to parse JSON at " + s_.paths().ledger_file.string() +
                                        " line 2: invalid UTF-8 at line 1 column " +
                                        std::to_string(at - line_start + 1));
  EXPECT_EQ(load(),
            "failed to read " + s_.paths().ledger_file.string() + ": " + read.error().message());
}

// Entries taken off the end of the ledger leave a chain that verifies; only
// the head manifest.json records shows them missing.
TEST_F(HostileStore, ALedgerEndingBeforeTheRecordedHeadIsFoundAndNotWrittenOver) {
  ASSERT_EQ(append("second"), "appended");
  ASSERT_EQ(append("third"), "appended");
  const std::string full = read_text(s_.paths().ledger_file);
  const std::string third_hash = s_.manifest().current_head_hash.value();
  // The search starts at size - 2 to pass over the final newline and finds the one that ends the
  // second line. With "a\nb\nc\n" it starts at 4, finds 3 and keeps "a\nb\n".
  const std::string two = full.substr(0, full.rfind('\n', full.size() - 2) + 1);
  write_text(s_.paths().ledger_file, two);
  const std::string manifest_text = read_text(s_.paths().manifest_file);

  // One text for three places: the verification report, the refusal to append and the gap that
  // accepting returns.
  const std::string gap_text =
      "the ledger ends before the head recorded in manifest.json: manifest.json records 3 "
      "entries (head " +
      third_hash + ") but the ledger holds 2";
  auto state = load_project_state(s_.paths().folder);
  ASSERT_TRUE(state.ok());
  // Each remaining entry is signed and linked to the one before it, so the chain alone shows
  // nothing wrong.
  EXPECT_FALSE(verify_chain(state->manifest.contributors, state->ledger.entries).issue);
  const VerifyReport report = verify_chain_and_head(state->manifest, state->ledger.entries);
  ASSERT_TRUE(report.issue.has_value());
  EXPECT_EQ(report.issue->kind, ChainIssue::Kind::LedgerEndsBeforeManifestHead);
  EXPECT_EQ(fmt_chain_issue(*report.issue), gap_text);
  // The two entries that are there still count as verified; the issue concerns what is missing
  // after them.
  EXPECT_EQ(report.verified_count, 2u);

  // Appending is refused, and nothing changes.
  EXPECT_EQ(append(), "refusing to append to " + s_.paths().ledger_file.string() +
                          " until the missing entries are restored or the ledger's end is "
                          "accepted: " +
                          gap_text);
  // A refusal must leave both files as they were, or the evidence of the missing entry would be
  // lost.
  EXPECT_EQ(read_text(s_.paths().ledger_file), two);
  EXPECT_EQ(read_text(s_.paths().manifest_file), manifest_text);

  // Once accepted, the ledger's own end is the head and appending goes on.
  auto accepted = accept_ledger_end(s_.paths());
  ASSERT_TRUE(accepted.ok()) << accepted.error().display();
  ASSERT_TRUE(accepted->has_value());
  // The outer result says that the call worked, and the inner optional holds the gap that was
  // accepted, hence the double dereference.
  EXPECT_EQ(fmt_manifest_head_gap(**accepted), gap_text);
  // Accepting again works and reports no gap, because the recorded head now matches the ledger.
  auto again = accept_ledger_end(s_.paths());
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());
  // The manifest in memory still names the removed third entry here, and that stale copy must not
  // block the append.
  EXPECT_EQ(append(), "appended");
  state = load_project_state(s_.paths().folder);
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE(verify_chain_and_head(state->manifest, state->ledger.entries).issue);
  // Two entries that stayed plus the new one. The removed entry isn't counted, so the sequence is
  // 3 and not 4.
  EXPECT_EQ(state->manifest.current_sequence, 3u);
}

TEST(ManifestHead, RecordedHeadAgainstTheLedger) {
  const std::string a(64, 'a'), b(64, 'b'), x(64, 'x');
  const std::optional<std::string> none;
  const struct {
    const char* what;
    std::uint64_t sequence;
    std::optional<std::string> hash;
    std::uint64_t entries;
    // Points to the hash of the entry at the recorded position, the one at index sequence - 1, or
    // is null when there is no such entry. With sequence 1 and two entries that is a.
    const std::string* there;
    const char* message;  // nullptr: the ledger holds the head
  } cases[] = {
      {"a new session", 0, none, 0, nullptr, nullptr},
      {"the head is the last entry", 2, b, 2, &b, nullptr},
      {"the manifest write after the last append failed", 1, a, 2, &a, nullptr},
      {"no hash recorded, sequence within the ledger", 2, none, 2, &b, nullptr},
      {"lines taken off the end", 3, x, 2, nullptr,
       "manifest.json records 3 entries (head xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxx) but the ledger holds 2"},
      {"no hash recorded, lines taken off", 3, none, 1, nullptr,
       "manifest.json records 3 entries (head none) but the ledger holds 1"},
      {"another entry where the head was", 2, x, 2, &b,
       "manifest.json records entry #1 as xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxx but the ledger's entry #1 is bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
       "bbbbbbbbbbbbbbb"},
      {"a head with no entries", 0, x, 2, nullptr,
       "manifest.json records the head xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxx with no entries"},
  };
  // A ledger longer than the record is accepted, since an append may reach the ledger and not the
  // manifest. A missing hash is accepted while the sequence fits. What fails is a sequence beyond
  // the entries, another hash at the recorded place, or a hash with sequence 0. Messages count
  // entries from 0, so sequence 2 is entry #1.
  for (const auto& c : cases) {
    const auto gap = check_manifest_head(c.sequence, c.hash, c.entries, c.there);
    if (!c.message) {
      EXPECT_FALSE(gap.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(gap.has_value()) << c.what;
    EXPECT_EQ(
        fmt_manifest_head_gap(*gap),
        std::string("the ledger ends before the head recorded in manifest.json: ") + c.message)
        << c.what;
  }
}

TEST_F(HostileStore, TextsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
  const std::string ledger = read_text(s_.paths().ledger_file);
  const std::string manifest = read_text(s_.paths().manifest_file);
  // A reference with valid text throughout, so that the field a case spoils is the one to be
  // named.
  ContentReference ref;
  ref.ref_id = "11111111-2222-4333-8444-555555555555";
  ref.sha256_hash = std::string(64, 'c');
  ref.storage.location = "blob_store";
  ref.storage.local_path = "mix.wav";
  // Each case breaks one field of a fresh draft, and `field` is the path that the message must
  // give for it.
  const struct {
    const char* field;
    std::function<void(EntryDraft&)> spoil;
  } cases[] = {
      {"notes", [](EntryDraft& d) { d.notes = "caf\xff"; }},
      {"daw_context.daw_name",
       [](EntryDraft& d) {
         // C3 opens a character of two bytes, but the string ends there.
         d.daw_context = DawContext{"\xc3", "linux"};
       }},
      {"content_refs[1].storage.local_path",
       [&](EntryDraft& d) {
         // Two references with just the second spoiled: the check must go through the whole list
         // and name the right index.
         d.content_refs = {ref, ref};
         d.content_refs[1].storage.local_path = "bounce \xed\xa0\x80.wav";  // a surrogate
       }},
      {"key_rotation.new_contributor_id",
       [](EntryDraft& d) {
         d.event_type = EventType::KeyRotation;
         // F5 would start a code point above U+10FFFF, which UTF-8 doesn't allow.
         d.key_rotation = KeyRotation{"\xf5"};
       }},
  };
  for (const auto& c : cases) {
    EntryDraft d;
    c.spoil(d);
    auto r = append_entry(s_.paths(), s_.manifest(), s_.owner().contributor.contributor_id,
                          s_.owner().key, std::move(d));
    ASSERT_FALSE(r.ok()) << c.field;
    EXPECT_EQ(r.error().display(), std::string("the entry's ") + c.field +
                                       " is not valid UTF-8 text; refusing to sign it");
    // Compared after each case, so a partial write is blamed on the field that caused it.
    EXPECT_EQ(read_text(s_.paths().ledger_file), ledger) << c.field;
    EXPECT_EQ(read_text(s_.paths().manifest_file), manifest) << c.field;
  }
  // A valid entry still goes in afterwards, so the refusals left neither a lock held nor the
  // manifest in memory changed for the worse.
  EXPECT_EQ(append(), "appended");
}

TEST_F(HostileStore, WholeNumbersAboveTwoToThe53AreNeitherSignedNorVerified) {
  const std::string ledger = read_text(s_.paths().ledger_file);
  ContentReference ref;
  ref.ref_id = "11111111-2222-4333-8444-555555555555";
  ref.sha256_hash = std::string(64, 'c');
  ref.storage.location = "blob_store";
  ref.storage.local_path = "mix.wav";
  // This is 2^53 + 1. A double can't hold it and would round it to 2^53, so two different sizes
  // could end up with the same hash.
  ref.byte_size = 9007199254740993ull;
  EntryDraft d;
  d.content_refs = {ref};
  auto refused = append_entry(s_.paths(), s_.manifest(), s_.owner().contributor.contributor_id,
                              s_.owner().key, std::move(d));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(),
            "failed to sign ledger entry: failed to serialize JSON: byte_size 9007199254740993 is "
            "above 9007199254740991 (2^53 - 1), the largest whole number the entry hash covers "
            "exactly");
  EXPECT_EQ(read_text(s_.paths().ledger_file), ledger);

  // 2^53 - 1, the largest value accepted: this entry must be signed, stored, read back and
  // verified without loss.
  ref.byte_size = 9007199254740991ull;
  EntryDraft fits;
  fits.content_refs = {ref};
  auto signed_entry = append_entry(s_.paths(), s_.manifest(), s_.owner().contributor.contributor_id,
                                   s_.owner().key, fits);
  ASSERT_TRUE(signed_entry.ok()) << signed_entry.error().display();
  auto read = read_ledger(s_.paths().ledger_file);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(verify_chain_and_head(s_.manifest(), read->entries).issue);

  // A stored value the hash can't cover is a problem, whatever its hash.
  std::vector<LedgerEntry> entries = read->entries;
  // 2^53 itself fits a double, but 2^53 + 1 rounds to the same value, so it is already beyond the
  // limit. It is set in the entries in memory because signing would refuse it.
  entries.back().content_refs[0].byte_size = 9007199254740992ull;
  const VerifyReport report = verify_chain(s_.manifest().contributors, entries);
  ASSERT_TRUE(report.issue.has_value());
  // Entry #0 from SetUp still verifies; checking stops at entry #1, the altered one.
  EXPECT_EQ(report.verified_count, 1u);
  // The message says that the hash could not be computed, and not that it differs: the number is
  // refused before there is a hash to compare.
  EXPECT_EQ(fmt_chain_issue(*report.issue),
            "entry #1 (" + entries.back().entry_id +
                "): signature does not verify: could not recompute hash: failed to serialize "
                "JSON: byte_size 9007199254740992 is above 9007199254740991 (2^53 - 1), the "
                "largest whole number the entry hash covers exactly");
}

TEST_F(HostileStore, MessagesQuoteOnlyAShortPrefixOfAHugeField) {
  // Ten million characters, so that quoting the field whole would be plain to see in the length of
  // the message.
  const std::string huge(10'000'000, 'q');
  const std::string prefix(kQuotedChars, 'q');
  const std::string good = read_text(s_.paths().ledger_file);
  const struct {
    const char* what;
    std::string line;
    std::string shown;
  } cases[] = {
      {"a string where a number belongs", R"({"causal_position":")" + huge + R"("})",
       "invalid type: string \"" + prefix + "\u2026\", expected u64"},
      {"an unknown event type", R"({"event_type":")" + huge + R"("})",
       "unknown variant `" + prefix + "\u2026`"},
  };
  for (const auto& c : cases) {
    // The bad line follows a good entry and ends in a newline, so it is read as a complete line
    // with an error and not as an unfinished tail.
    write_text(s_.paths().ledger_file, good + c.line + "\n");
    auto read = read_ledger(s_.paths().ledger_file);
    ASSERT_FALSE(read.ok()) << c.what;
    const std::string message = read.error().message();
    // The limit on the whole message catches a second, uncut copy of the field elsewhere in it,
    // which the search for the expected part alone would miss.
    EXPECT_LT(message.size(), 1000u) << c.what;
    EXPECT_NE(message.find(c.shown), std::string::npos) << c.what << ": " << message;
  }

  // Built by hand, with no ledger behind it, to test the formatting alone. The entry index isn't
  // set and shows as #0. Both long fields must be cut, each with its own ellipsis.
  ChainIssue issue;
  issue.kind = ChainIssue::Kind::ContributorNotInManifest;
  issue.entry_id = huge;
  issue.contributor_id = huge;
  EXPECT_EQ(fmt_chain_issue(issue), "entry #0 (" + prefix + "\u2026): contributor_id " + prefix +
                                        "\u2026 not found in manifest");
}

TEST_F(HostileStore, StaleTemporaryFilesOfKilledWritesAreRemovedUnderTheLock) {
  const fs::path dir = s_.paths().store_dir;
  // Moves a file's time of last change into the past, so that the test needn't wait for it to grow
  // old.
  const auto age = [](const fs::path& p, std::chrono::seconds by) {
    fs::last_write_time(p, fs::last_write_time(p) - by);
  };
  // These names have a leading dot, the name of a file that is written whole, and ".tmp-" with a
  // suffix. Together with their age that marks them as leftovers.
  const std::vector<std::string> stale = {".manifest.json.tmp-0123456789abcdef",
                                          ".config.json.tmp-fedcba9876543210"};
  const std::vector<std::string> kept = {
      ".manifest.json.tmp-00000000000000aa",  // young: a write may be under way
      ".ledger.jsonl.tmp-0123456789abcdef",   // not a file written whole
      "manifest.json.tmp-0123456789abcdef",   // not our naming
      ".notes.tmp-0123456789abcdef",
  };
  for (const auto& n : stale) write_text(dir / n, "{");
  for (const auto& n : kept) write_text(dir / n, "{");
  for (const auto& n : stale) age(dir / n, std::chrono::minutes(5));
  // Starts at 1 to leave the first name young. The others are made as old as the stale ones, so it
  // is their names and not their age that must protect them.
  for (size_t i = 1; i < kept.size(); ++i) age(dir / kept[i], std::chrono::minutes(5));
  // A link named like one of ours is not followed or removed.
  write_text(outside_ / "target", "keep");
  fs::create_symlink(outside_ / "target", dir / ".config.json.tmp-link");

  // There is no separate cleanup call: the append itself removes the leftovers while it holds the
  // ledger lock.
  ASSERT_EQ(append(), "appended");
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::is_symlink(dir / ".config.json.tmp-link"));
  EXPECT_EQ(read_text(outside_ / "target"), "keep");

  // The registry folder likewise, under the registry lock.
  const fs::path reg_tmp = store_root() / ".registry.json.tmp-0123456789abcdef";
  // Stored beside registry.json and not in the session's folder, so the append above had no part
  // in it; the registration has to remove it.
  write_text(reg_tmp, "{");
  age(reg_tmp, std::chrono::minutes(5));
  ASSERT_EQ(register_session(), "registered");
  EXPECT_FALSE(fs::exists(reg_tmp));
}

}  // namespace
}  // namespace kestrove
