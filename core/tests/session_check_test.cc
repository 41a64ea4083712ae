/*
 * Tests what check_session_folder tells about a registered session: a status with figures from its
 * ledger and saved copies, or a text saying why the folder does not link. The fixture builds a
 * session folder and a store in a temporary directory and points KESTROVE_HOME at that store; each
 * test then edits the files and asks again through check(), which reason() and status() unwrap.
 * Tests about remembered figures follow a fixed order: write, wait 150 ms, check, change, check
 * again. Without the wait the first check may not keep its figures, and the change would then be
 * tested against nothing remembered.
 */
#include "core/session_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "core/file_classify.h"
#include "core/ledger.h"

#include "core/pointer_file.h"
#include "core/store_paths.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// The registry entry, the pointer file and the store folder's name all use this id. They have to
// agree before a check gets as far as the figures.
constexpr char kWorkId[] = "0b4a3c8e-2f4d-4d6b-9a51-7c1e2d3f4a5b";

// Builds an entry whose timestamp depends on its position alone, so a test can tell from a
// reported time which entry was last. The event type stays at its default, which the tests here
// count as a take.
LedgerEntry entry(std::uint64_t position, std::optional<DawContext> daw = std::nullopt) {
  LedgerEntry e;
  e.entry_id = "e" + std::to_string(position);
  e.contributor_id = "c";
  e.causal_position = position;
  e.timestamp_local = "2026-01-0" + std::to_string(position + 1) + "T10:00:00+01:00";
  // Days work only up to position 8 (2026-01-09); position 9 would give the impossible day "010".
  // From there the position goes into the fraction instead, so 11 gives 10:00:00.1011 on January
  // 1st. Adding 1000 keeps the fraction four digits wide, and so unique, up to position 8999.
  if (position >= 9) {
    e.timestamp_local = "2026-01-01T10:00:00." + std::to_string(1000 + position) + "+01:00";
  }
  e.daw_context = std::move(daw);
  return e;
}

LedgerEntry entry_of_type(std::uint64_t position, EventType type) {
  LedgerEntry e = entry(position);
  e.event_type = type;
  return e;
}

// The line feed matters: tests that want an unfinished last line leave it off by writing raw text
// instead.
std::string line(const LedgerEntry& e) { return serialize_ledger_entry(e) + "\n"; }

// A registered session: folder with its pointer, store folder with a ledger.
class SessionCheck : public ::testing::Test {
 protected:
  // No ledger and no objects folder are made here, so a test that needs figures writes them
  // itself.
  void SetUp() override {
    fs::create_directories(folder);
    ASSERT_TRUE(write_pointer_file(folder / ".kestrove", kWorkId).ok());
    fs::create_directories(store_dir);
  }
  std::variant<SessionFolderStatus, std::string> check() {
    return check_session_folder(RegistryEntry{kWorkId, folder.string(), std::nullopt, "t"});
  }
  // Gives "<status>" when the folder links, so a comparison with an expected reason fails with
  // readable text instead of std::get throwing.
  std::string reason() {
    auto r = check();
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "<status>";
  }
  // If the folder does not link, this records a failure showing the reason and returns an empty
  // status, so the calling test runs on to its own comparisons.
  SessionFolderStatus status() {
    auto r = check();
    EXPECT_TRUE(std::holds_alternative<SessionFolderStatus>(r))
        << (std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "");
    return std::holds_alternative<SessionFolderStatus>(r) ? std::get<SessionFolderStatus>(r)
                                                          : SessionFolderStatus{};
  }

  // Has to stay the first member: the ones below are initialised from it, in order of declaration.
  TempDir t;
  ScopedEnv home{"KESTROVE_HOME", (t / "store").string()};
  fs::path folder = t / "Song A";
  // Spelled out by hand rather than asked of the library, so it must match the place the check
  // derives from KESTROVE_HOME and the work_id.
  fs::path store_dir = t / "store" / "projects" / kWorkId;
};

TEST_F(SessionCheck, ReasonTexts) {
  // A store folder with neither ledger nor objects still links, with every figure at its default.
  EXPECT_EQ(std::get<SessionFolderStatus>(check()), SessionFolderStatus{});

  // The store folder gone, or a plain file in its place.
  fs::remove_all(store_dir);
  const std::string missing = "central store missing at " + store_dir.string();
  EXPECT_EQ(reason(), missing);
  write_text(store_dir, "x");
  EXPECT_EQ(reason(), missing);
  fs::remove(store_dir);
  // The store is put back so that the reasons that follow can come only from the pointer file.
  fs::create_directories(store_dir);

  ASSERT_TRUE(write_pointer_file(folder / ".kestrove", "other-work").ok());
  EXPECT_EQ(reason(),
            std::string("the pointer at this path now links to a different project (work_id "
                        "other-work, expected ") +
                kWorkId + ")");

  write_text(folder / ".kestrove", "{not json");
  const std::string r = reason();
  const std::string prefix = "pointer file unreadable: pointer file " +
                             (folder / ".kestrove").string() +
                             " is malformed (if it was hand-edited, that's likely why): ";
  // rfind with position 0 can match only at the start, so this tests for a prefix. The parser's
  // own message follows it and is only required not to be empty.
  EXPECT_EQ(r.rfind(prefix, 0), 0u) << r;
  EXPECT_GT(r.size(), prefix.size());

  const std::string no_pointer =
      "no .kestrove pointer file found at this path (folder moved, renamed, or its pointer file "
      "removed by hand)";
  fs::remove(folder / ".kestrove");
  EXPECT_EQ(reason(), no_pointer);
  fs::create_directory(folder / ".kestrove");  // a folder is no pointer file
  EXPECT_EQ(reason(), no_pointer);
  fs::remove_all(folder);
  EXPECT_EQ(reason(), no_pointer);
}

TEST_F(SessionCheck, UnresolvableStoreLocation) {
  // A work_id that is no plain path component can't name a store folder.
  ASSERT_TRUE(write_pointer_file(folder / ".kestrove", "..").ok());
  // The registry and the pointer both say "..", so the two ids match and the check goes on to the
  // store's location, where it fails.
  auto r = check_session_folder(RegistryEntry{"..", folder.string(), std::nullopt, "t"});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r).rfind("could not resolve central store location: ", 0), 0u)
      << std::get<std::string>(r);
}

TEST_F(SessionCheck, SummaryOfTheLedgerAndTheSavedCopies) {
  fs::create_directories(store_dir / "objects");
  write_text(store_dir / "objects" / std::string(64, 'a'), std::string(1000, 'x'));
  write_text(store_dir / "objects" / std::string(64, 'b'), std::string(24, 'x'));
  // The last line is cut off and has no line feed, as when a write is still under way. It is left
  // out of the figures, not treated as damage: three entries count.
  write_text(store_dir / "ledger.jsonl",
             line(entry(0, DawContext{"Reaper", "linux"})) + line(entry(1)) +
                 line(entry(2, DawContext{std::nullopt, "linux"})) + "{\"entry_id\":\"e3\",\"con");
  SessionFolderStatus s = status();
  EXPECT_EQ(s.take_count, 3u);
  EXPECT_EQ(s.entry_count, 3u);
  EXPECT_EQ(s.last_timestamp, std::optional<std::string>("2026-01-03T10:00:00+01:00"));
  // Entry 2 has a context without a name and entry 1 has no context, so the search goes back to
  // entry 0.
  EXPECT_EQ(s.last_daw_name, std::optional<std::string>("Reaper"));
  EXPECT_EQ(s.saved_copies_bytes, 1024u);

  // A malformed line that is not the last: figures from the ledger drop to
  // nothing, the folder still links.
  write_text(store_dir / "ledger.jsonl", line(entry(0)) + "garbage\n" + line(entry(2)));
  s = status();
  EXPECT_EQ(s.take_count, 0u);
  EXPECT_EQ(s.last_timestamp, std::nullopt);
  EXPECT_EQ(s.last_daw_name, std::nullopt);
  EXPECT_EQ(s.saved_copies_bytes, 1024u);

  // No objects folder and no ledger.
  fs::remove_all(store_dir / "objects");
  fs::remove(store_dir / "ledger.jsonl");
  EXPECT_EQ(status(), SessionFolderStatus{});
}

// What the check must find, worked out from scratch.
SessionFolderStatus figures_from_scratch(const fs::path& store_dir) {
  // Reads everything anew through read_ledger and sum_file_sizes. A read that fails leaves its
  // figures at their defaults, which is also what the check must report for a damaged ledger.
  SessionFolderStatus s;
  if (auto bytes = sum_file_sizes(store_dir / "objects"); bytes.ok()) {
    s.saved_copies_bytes = *bytes;
  }
  if (auto read = read_ledger(store_dir / "ledger.jsonl"); read.ok()) {
    for (const LedgerEntry& e : read->entries) s.take_count += is_take(e.event_type) ? 1 : 0;
    s.entry_count = read->entries.size();
    if (!read->entries.empty()) s.last_timestamp = read->entries.back().timestamp_local;
    s.last_daw_name = last_daw_name(read->entries);
  }
  return s;
}

// Adds to the end of the same file and leaves the bytes before it alone. The stream is flushed
// when it goes out of scope, so the text is in the file on return.
void append_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Replaces the last occurrence only. Cases that must keep the file's size rely on both strings
// having the same length, as "01-03" and "01-09" do.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.rfind(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The check remembers what it read; every way a file can change behind its
// back is noticed, and a ledger that grew by appends reads as a whole one
// would.
TEST_F(SessionCheck, ChangesBehindTheRememberedFiguresAreNoticed) {
  const fs::path ledger = store_dir / "ledger.jsonl";
  const fs::path objects = store_dir / "objects";
  const std::string base = line(entry(0, DawContext{"Reaper", "linux"})) + line(entry(1)) +
                           line(entry(2, DawContext{"Bitwig Studio", "linux"}));
  const auto set_mtime = [](const fs::path& p, const struct timespec& t) {
    // utimensat takes the access time first and the modification time second. The inode's change
    // time cannot be set this way and moves to the present.
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  const auto mtime_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mtim;
  };
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"appended",
       [&] {
         // The new last entry names no DAW, so the name must still come from the part read
         // earlier: "Bitwig Studio".
         append_text(ledger, line(entry(3, DawContext{std::nullopt, "linux"})));
       }},
      {"appended, a settings change and then a take",
       [&] {
         // Three takes become four while the entries become five, since the settings change is no
         // take.
         append_text(ledger, line(entry_of_type(3, EventType::ConfigChange)));
         append_text(ledger, line(entry(4)));
       }},
      {"appended twice, the second line unfinished",
       [&] {
         append_text(ledger, line(entry(3)));
         append_text(ledger, line(entry(4, DawContext{"Ardour", "linux"})));
         append_text(ledger, "{\"entry_id\":\"e5\"");
       }},
      {"same size, new time", [&] { write_text(ledger, replaced(base, "01-03", "01-09")); }},
      {"same size, modification time put back",
       [&] {
         // Size and modification time both end up as they were, so those two alone would not show
         // the change.
         const auto before = mtime_of(ledger);
         write_text(ledger, replaced(base, "01-03", "01-09"));
         set_mtime(ledger, before);
       }},
      {"truncated", [&] { fs::resize_file(ledger, base.size() - line(entry(2)).size()); }},
      {"replaced by rename, same size and time",
       [&] {
         // The new text is written to another file and moved over the ledger: same path, size and
         // modification time, but a different inode.
         const auto before = mtime_of(ledger);
         write_text(t / "new.jsonl", replaced(base, "Bitwig Studio", "Bitwig Stadio"));
         set_mtime(t / "new.jsonl", before);
         fs::rename(t / "new.jsonl", ledger);
       }},
      {"rewritten longer in place",
       [&] { write_text(ledger, replaced(base, "Reaper", "Ardour 8.1") + line(entry(3))); }},
      {"unfinished line completed",
       [&] {
         // Checked at once and again after the wait, so that figures are also remembered while the
         // ledger ends in half a line.
         write_text(ledger, base + "{\"entry_id\":");
         EXPECT_EQ(status(), figures_from_scratch(store_dir));
         ::usleep(150'000);
         EXPECT_EQ(status(), figures_from_scratch(store_dir));
         append_text(ledger, line(entry(3)).substr(13));
       }},
      {"removed", [&] { fs::remove(ledger); }},
      {"copy saved", [&] { write_text(objects / std::string(64, 'c'), std::string(77, 'x')); }},
      {"copy removed", [&] { fs::remove(objects / std::string(64, 'a')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same files, whatever the case before it removed or replaced.
    fs::remove_all(objects);
    fs::create_directories(objects);
    write_text(objects / std::string(64, 'a'), std::string(1000, 'x'));
    write_text(ledger, base);
    // Long enough for the files' times to be past doubt: what the check reads
    // now it remembers.
    ::usleep(150'000);
    ASSERT_EQ(status(), figures_from_scratch(store_dir));
    // The second check may answer from memory and must give the same figures as the first.
    ASSERT_EQ(status(), figures_from_scratch(store_dir));
    c.change();
    // Checked right after the change, while the files' times are still fresh, and once more when
    // they have aged enough for the new figures to be remembered.
    EXPECT_EQ(status(), figures_from_scratch(store_dir));
    ::usleep(150'000);
    EXPECT_EQ(status(), figures_from_scratch(store_dir));
  }

  // The pointer file, rewritten to name another project.
  ASSERT_TRUE(
      write_pointer_file(folder / ".kestrove", "1b4a3c8e-2f4d-4d6b-9a51-7c1e2d3f4a5b").ok());
  EXPECT_EQ(reason(),
            "the pointer at this path now links to a different project (work_id "
            "1b4a3c8e-2f4d-4d6b-9a51-7c1e2d3f4a5b, expected " +
                std::string(kWorkId) + ")");
}

// Settings changes, key rotations and identity recoveries are entries but
// not takes: the count of takes leaves them out, also when the ledger grew
// since it was last read.
TEST_F(SessionCheck, OnlyTakesAreCountedAsTakes) {
  const fs::path ledger = store_dir / "ledger.jsonl";
  write_text(ledger, line(entry(0)) + line(entry_of_type(1, EventType::ConfigChange)) +
                         line(entry_of_type(2, EventType::BounceExport)));
  SessionFolderStatus s = status();
  EXPECT_EQ(s.take_count, 2u);
  EXPECT_EQ(s.entry_count, 3u);
  ::usleep(150'000);
  // This check comes after the wait, so the lines appended next are counted on top of remembered
  // figures: of those three only the session save is a take, giving 3 of 6.
  ASSERT_EQ(status().take_count, 2u);
  append_text(ledger, line(entry_of_type(3, EventType::KeyRotation)) +
                          line(entry_of_type(4, EventType::SessionSave)) +
                          line(entry_of_type(5, EventType::IdentityRecovery)));
  s = status();
  EXPECT_EQ(s.take_count, 3u);
  EXPECT_EQ(s.entry_count, 6u);
  // The last time follows the newest entry of any type, here an identity recovery.
  EXPECT_EQ(s.last_timestamp, entry(5).timestamp_local);
}

// Several threads checking while another appends: each sees the ledger as it
// was at some moment, never a mix.
TEST_F(SessionCheck, ChecksFromSeveralThreadsWhileTheLedgerGrows) {
  const fs::path ledger = store_dir / "ledger.jsonl";
  // One entry is there before the threads start, so a count of zero is an error.
  write_text(ledger, line(entry(0)));
  constexpr std::uint64_t kLines = 200;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&] {
      std::uint64_t seen = 0;
      while (!done.load()) {
        auto r = check();
        const auto* s = std::get_if<SessionFolderStatus>(&r);
        // Every entry here is a take, so a count of 12 must come with the time of entry(11). A
        // count lower than this thread saw before is an error too. The null test has to come
        // first, as the rest reads through s.
        if (!s || s->take_count < seen || s->take_count == 0 ||
            s->last_timestamp != entry(s->take_count - 1).timestamp_local) {
          ++bad;
        }
        if (s) seen = s->take_count;
      }
    });
  }
  for (std::uint64_t i = 1; i < kLines; ++i) append_text(ledger, line(entry(i)));
  ::usleep(150'000);
  done = true;
  // The threads hold references to this test's locals, so they must be joined before it returns.
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  const SessionFolderStatus s = status();
  EXPECT_EQ(s.take_count, kLines);
}

TEST(LastDawName, NewestEntryNamingADaw) {
  EXPECT_EQ(last_daw_name({}), std::nullopt);
  // A context that gives only the platform does not count as naming a DAW.
  EXPECT_EQ(last_daw_name({entry(0), entry(1, DawContext{std::nullopt, "linux"})}), std::nullopt);
  EXPECT_EQ(last_daw_name({entry(0, DawContext{"Ableton Live", "linux"}),
                           entry(1, DawContext{"Reaper", "linux"}), entry(2)}),
            std::optional<std::string>("Reaper"));
}

}  // namespace
}  // namespace kestrove
