#include "views/overview/overview_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>

#include "core/ledger.h"
#include "core/manifest.h"
#include "core/project_config.h"
#include "core/store_file.h"
#include "core/time.h"
#include "core/utf8.h"
#include "job_test_util.h"
#include "overview_fixture.h"

namespace kestrove::gui {

// Readable failure messages.
void PrintTo(const AttentionItem& it, std::ostream* os) {
  *os << "{" << static_cast<int>(it.kind) << " " << it.name << it.title_suffix << " | " << it.age
      << " | " << it.meta << "}";
}
void PrintTo(const FoundSessionFolder& f, std::ostream* os) {
  *os << "{" << f.path << " | " << f.name << " | " << f.touched << " | "
      << f.daw.value_or("(no DAW)") << " | " << f.folder.native() << "}";
}
void PrintTo(const Coverage& c, std::ostream* os) { *os << c.tracked << " of " << c.total; }
void PrintTo(const LongestUnsigned& l, std::ostream* os) { *os << l.name << ", " << l.days; }

namespace {

using namespace testing;

// Eleven sessions, each built to show one thing, and a studio folder with
// untracked, ignored and unrelated folders beside them.
class OverviewSummaryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Alpha: healthy; stored copies of every content type, a repeated and a
    // trimmed fingerprint; its project file saved at the newest take's instant.
    const fs::path alpha = s.add("Alpha");
    s.takes("Alpha",
            {{40,
              {ref(ContentType::DawSession, hex('1'), 200),
               ref(ContentType::AudioBounce, hex('2'), 1000)}},
             {2,
              {ref(ContentType::AudioBounce, hex('2'), 1000), ref(ContentType::Stem, hex('3'), 300),
               ref(ContentType::Midi, hex('4'), 50)}},
             {1,
              {ref(ContentType::AudioBounce, hex('5'), 4000),  // trimmed
               ref(ContentType::Other, hex('6'), 7)}}});
    for (char c : std::string("12346")) s.object("Alpha", hex(c));
    write_text(alpha / "Alpha.rpp", "project");
    set_mtime(alpha / "Alpha.rpp", parse_rfc3339(ago(1))->instant);
    s.packs("Alpha", {ago(5), ago(40), "not a time"});

    // Bravo: its folder is gone.
    const fs::path bravo = s.add("Bravo");
    s.registered("Bravo", ago(10));
    fs::remove_all(bravo);

    // Charlie: no takes, registered 3 days ago. Delta: 2 days ago, no row yet.
    s.add("Charlie");
    s.registered("Charlie", ago(3.1));
    s.add("Delta");
    s.registered("Delta", ago(2.9));

    // Echo: its project file changed after the last take.
    const fs::path echo = s.add("Echo");
    s.takes("Echo", {{5, {}}});
    write_text(echo / "Echo.als", "project");
    echo_modified_ = days_before(1.5);
    echo_modified_.nanos = 250'000'000;
    set_mtime(echo / "Echo.als", echo_modified_);

    // Foxtrot: its last check failed.
    s.add("Foxtrot");
    s.takes("Foxtrot", {{3, {}}});
    s.verified("Foxtrot", ago(4), false, "Problem found at save #2: bad hash");

    // Golf: checked 30 days ago; an evidence pack built 29 days ago.
    s.add("Golf");
    s.takes("Golf", {{10, {}}});
    s.verified("Golf", ago(30), true, std::nullopt);
    s.packs("Golf", {ago(29)});

    // Hotel: its key has no backup.
    s.add("Hotel");
    s.takes("Hotel", {{20, {}}});
    s.key("Hotel", ago(15), std::nullopt);

    // India: a broken line in the middle of its ledger.
    s.add("India");
    s.takes("India", {{1, {}}, {1, {}}});
    const fs::path india_ledger = s.store_dir("India") / "ledger.jsonl";
    std::string text = read_text(india_ledger);
    text.insert(text.find('\n') + 1, "{not json\n");
    write_text(india_ledger, text);

    // Juliet: fingerprints that are not object names, with files of those
    // names in the object store; only the proper one counts.
    s.add("Juliet");
    s.takes("Juliet", {{6,
                        {ref(ContentType::AudioBounce, hex('A'), 5000),
                         ref(ContentType::AudioBounce, std::string(63, 'a') + "g", 5000),
                         ref(ContentType::DawSession, "../config.json", 5000),
                         ref(ContentType::AudioBounce, hex('7'), 600)}}});
    s.object("Juliet", hex('A'));
    s.object("Juliet", std::string(63, 'a') + "g");
    s.object("Juliet", hex('7'));

    // Kilo: never checked; the oldest newest take.
    s.add("Kilo");
    s.takes("Kilo", {{50, {}}, {45, {}}});
    s.verified("Kilo", std::nullopt, std::nullopt, std::nullopt);

    // Lima: its newest take's time does not parse, so its fresh project file
    // raises nothing and it counts toward no 30-day figure.
    const fs::path lima = s.add("Lima");
    s.takes("Lima", {{2, {}}, {1, {}}});
    s.redate("Lima", {ago(2), "yesterday"});
    write_text(lima / "Lima.rpp", "project");

    // Beside them: untracked session folders and things that are not.
    const fs::path studio = s.studio();
    fs::create_directories(studio / "Untracked Song");
    write_text(studio / "Untracked Song" / "mix.als", "x");
    write_text(studio / "Untracked Song" / "notes.txt", "x");
    set_mtime(studio / "Untracked Song" / "mix.als", days_before(2));
    fs::create_directories(studio / ".hidden take");
    write_text(studio / ".hidden take" / "b.cpr", "x");
    write_text(studio / ".hidden take" / "a.RPP", "x");
    set_mtime(studio / ".hidden take" / "a.RPP", days_before(10));
    set_mtime(studio / ".hidden take" / "b.cpr", days_before(11));
    fs::create_directories(studio / "Ignored Song");
    write_text(studio / "Ignored Song" / "x.rpp", "x");
    fs::create_directories(studio / "Nested" / "sub");
    write_text(studio / "Nested" / "sub" / "y.rpp", "x");
    fs::create_directories(studio / "Notes");
    write_text(studio / "Notes" / "readme.txt", "x");
    write_text(studio / "loose.rpp", "x");
    fs::create_directory_symlink(studio / "Echo", studio / "Echo link");
  }

  std::vector<fs::path> ignored() const {
    // The second differs from a found folder's path only in letter case.
    return {s.studio() / "Ignored Song", s.studio() / "UNTRACKED SONG"};
  }

  Studio s;
  Timestamp echo_modified_;
};

TEST_F(OverviewSummaryStore, AttentionRowsInKindOrder) {
  const OverviewSummary summary = s.compute(ignored());

  std::vector<std::pair<AttentionKind, std::string>> rows;
  for (const AttentionItem& it : summary.attention) rows.emplace_back(it.kind, it.name);
  const std::vector<std::pair<AttentionKind, std::string>> expected = {
      {AttentionKind::FailedLastCheck, "Foxtrot"}, {AttentionKind::FolderMissing, "Bravo"},
      {AttentionKind::FolderMissing, "India"},     {AttentionKind::UnsignedChanges, "Echo"},
      {AttentionKind::NotCheckedRecently, "Golf"}, {AttentionKind::NotCheckedRecently, "Kilo"},
      {AttentionKind::KeyNotBackedUp, "Hotel"},    {AttentionKind::NoTakesYet, "Charlie"},
  };
  EXPECT_EQ(rows, expected);

  std::map<std::string, AttentionItem> by_name;
  for (const AttentionItem& it : summary.attention) {
    EXPECT_EQ(it.urgent,
              it.kind == AttentionKind::FailedLastCheck || it.kind == AttentionKind::FolderMissing)
        << it.name;
    EXPECT_EQ(it.project_path, path_text(s.studio() / it.name));
    if (it.kind != AttentionKind::NotCheckedRecently) by_name[it.name] = it;
  }

  const AttentionItem& fox = by_name["Foxtrot"];
  EXPECT_EQ(fox.title_suffix, " failed its last check");
  EXPECT_EQ(fox.age, "4 days");
  EXPECT_EQ(fox.detail, "The last check found a problem: Problem found at save #2: bad hash");
  EXPECT_EQ(fox.meta, "Last checked " + ago(4) + ": Problem found at save #2: bad hash");

  // The reason is the loader's whole failure chain, as the session page would
  // show it; the store is the one the environment names here, so the core's
  // loader gives the reference text.
  for (const char* name : {"Bravo", "India"}) {
    const fs::path folder = s.studio() / name;
    const AttentionItem& it = by_name[name];
    EXPECT_EQ(it.title_suffix, " can't be found");
    EXPECT_EQ(it.meta, path_text(folder) + ": " + load_project_state(folder).error().display());
    EXPECT_EQ(it.detail,
              "Its folder isn't where this app last saw it. Nothing new can be signed until it's "
              "reachable again.");
  }
  EXPECT_EQ(by_name["Bravo"].age, "10 days");
  EXPECT_EQ(by_name["India"].age, "8 weeks");
  EXPECT_NE(by_name["India"].meta.find("ledger.jsonl"), std::string::npos);

  const AttentionItem& echo = by_name["Echo"];
  EXPECT_EQ(echo.title_suffix, " has unsigned changes");
  EXPECT_EQ(echo.age, "1 day");
  EXPECT_EQ(echo.meta, "Project file modified " + format_utc_rfc3339(echo_modified_) +
                           ", last signed take " + ago(5) + ".");
  EXPECT_NE(echo.meta.find(".250+00:00"), std::string::npos) << echo.meta;

  const AttentionItem& hotel = by_name["Hotel"];
  EXPECT_EQ(hotel.title_suffix, "'s key has no backup");
  EXPECT_EQ(hotel.age, "2 weeks");
  EXPECT_EQ(hotel.meta, "Key created " + ago(15) + ", never backed up.");

  const AttentionItem& charlie = by_name["Charlie"];
  EXPECT_EQ(charlie.title_suffix, " has no takes yet");
  EXPECT_EQ(charlie.age, "3 days");
  EXPECT_EQ(charlie.meta, "Registered " + ago(3.1) + ", still zero signed takes.");

  const AttentionItem& golf = summary.attention[4];
  EXPECT_EQ(golf.title_suffix, " hasn't been checked recently");
  EXPECT_EQ(golf.age, "4 weeks");
  EXPECT_EQ(golf.meta, "Last checked " + ago(30) + ".");
  const AttentionItem& kilo = summary.attention[5];
  EXPECT_EQ(kilo.age, "never");
  EXPECT_EQ(kilo.meta, "Never checked.");
}

TEST_F(OverviewSummaryStore, MonthFiguresAndStorage) {
  const OverviewSummary summary = s.compute(ignored());

  EXPECT_EQ(summary.sessions_tracked, 12u);
  // Alpha, Echo, Foxtrot, Golf, Hotel and Juliet; Kilo's newest take is 45
  // days old and Lima's time does not parse.
  EXPECT_EQ(summary.sessions_signed_this_month, 6u);
  EXPECT_EQ(summary.takes_this_month, 7u);
  EXPECT_EQ(summary.longest_unsigned, (LongestUnsigned{"Kilo", 45}));
  EXPECT_EQ(summary.evidence_packs_this_month, 2u);

  // Alpha: audio 1000 (counted once) + stem 300; project 200 + midi 50 +
  // other 7; the trimmed copy adds nothing. Juliet: only the proper name.
  EXPECT_EQ(summary.audio_bytes, 1300u + 600u);
  EXPECT_EQ(summary.project_bytes, 257u);
  std::uint64_t ledgers = 0;
  for (const char* name : {"Alpha", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel",
                           "Juliet", "Kilo", "Lima"}) {
    ledgers += fs::file_size(s.store_dir(name) / "ledger.jsonl");
  }
  EXPECT_EQ(summary.ledger_bytes, ledgers);  // not India's: it did not load
  EXPECT_EQ(history_bytes(summary), 1900u + 257u + ledgers);
}

TEST_F(OverviewSummaryStore, FoundFoldersAndCoverage) {
  const OverviewSummary summary = s.compute(ignored());

  const fs::path studio = s.studio();
  const std::vector<FoundSessionFolder> expected = {
      {path_text(studio / ".hidden take"), ".hidden take", "Mar 5, 2026", "Reaper",
       studio / ".hidden take"},
      {path_text(studio / "Untracked Song"), "Untracked Song", "Friday at 12:00 PM", "Ableton Live",
       studio / "Untracked Song"},
  };
  EXPECT_EQ(summary.found_folders, expected);
  EXPECT_EQ(summary.coverage, (Coverage{12, 14}));

  // Without the ignore list the ignored folder is back.
  const OverviewSummary all = s.compute();
  ASSERT_EQ(all.found_folders.size(), 3u);
  EXPECT_EQ(all.found_folders[1].name, "Ignored Song");
  EXPECT_EQ(all.coverage, (Coverage{12, 15}));
}

TEST_F(OverviewSummaryStore, SameSummaryOnOneThreadAsOnThePool) {
  const OverviewSummary pooled = s.compute(ignored());
  EXPECT_EQ(s.compute(ignored(), 1), pooled);
  EXPECT_EQ(s.compute(ignored(), 3), pooled);
}

// A session whose folder was moved (or renamed) beside where it was: its new
// folder holds the session's pointer file and is the session itself, not an
// untracked folder, whether or not the registry caught up with the move. A
// folder whose pointer names no registered session is still offered, marked
// as holding a pointer file (its "Start signing" opens it as that session).
TEST(OverviewSummary, AMovedSessionsNewFolderIsNotFound) {
  Studio s;
  s.add("Alpha");
  const fs::path bravo = s.add("Bravo");
  const fs::path moved = s.studio() / "Bravo moved";
  fs::rename(bravo, moved);
  write_text(moved / "Bravo.rpp", "project");
  const fs::path stranger = s.studio() / "Stranger";
  fs::create_directories(stranger);
  write_text(stranger / "Stranger.rpp", "project");
  write_text(stranger / ".kestrove",
             "{\"schema_version\": \"0.2\", \"work_id\": \"not-registered-here\", "
             "\"warning\": \"\"}");

  const OverviewSummary summary = s.compute();
  ASSERT_EQ(summary.found_folders.size(), 1u);
  EXPECT_EQ(summary.found_folders[0].name, "Stranger");
  EXPECT_TRUE(summary.found_folders[0].holds_pointer);
  EXPECT_EQ(summary.coverage, (Coverage{2, 3}));
  // The registry still names the old folder: the session needs re-linking.
  ASSERT_FALSE(summary.attention.empty());
  EXPECT_EQ(summary.attention[0].kind, AttentionKind::FolderMissing);
  EXPECT_EQ(summary.attention[0].name, "Bravo");
}

TEST(OverviewSummary, UnreadableOrEmptyRegistryGivesAnEmptySummary) {
  UtcZone zone;
  JobWorld world;
  const auto compute = [&] {
    return compute_overview_summary(OverviewInputs{world.store(), {}, kNow, 0});
  };
  EXPECT_EQ(compute(), OverviewSummary{});  // no store at all

  fs::create_directories(world.store());
  write_text(world.registry_file(), "{\"projects\": 7}");
  EXPECT_EQ(compute(), OverviewSummary{});

  ASSERT_TRUE(save_registry(world.registry_file(), Registry{}).ok());
  EXPECT_EQ(compute(), OverviewSummary{});
}

TEST(OverviewSummary, FolderAtTheRootHasNoParentToScan) {
  UtcZone zone;
  JobWorld world;
  Registry r;
  r.projects.push_back(
      RegistryEntry{"5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718", "/", "Root", "not a time"});
  fs::create_directories(world.store());
  ASSERT_TRUE(save_registry(world.registry_file(), r).ok());

  const OverviewSummary summary =
      compute_overview_summary(OverviewInputs{world.store(), {}, kNow, 0});
  EXPECT_EQ(summary.sessions_tracked, 1u);
  EXPECT_EQ(summary.coverage, std::nullopt);
  EXPECT_TRUE(summary.found_folders.empty());
  ASSERT_EQ(summary.attention.size(), 1u);
  EXPECT_EQ(summary.attention[0].kind, AttentionKind::FolderMissing);
  EXPECT_EQ(summary.attention[0].age, "today");  // registered_at does not parse
}

TEST(OverviewSummary, ByteTotalsStopAtTheLargestValue) {
  Studio s;
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  for (const char* name : {"One", "Two"}) {
    s.add(name);
    s.takes(name,
            {{1,
              {ref(ContentType::AudioBounce, hex('1'), 1), ref(ContentType::Stem, hex('2'), 1),
               ref(ContentType::DawSession, hex('3'), 1)}}});
    s.resize(name, kHalf);
    for (char c : std::string("123")) s.object(name, hex(c));
  }
  const OverviewSummary summary = s.compute();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(summary.audio_bytes, kMax);
  EXPECT_EQ(summary.project_bytes, kMax);  // 2^63 twice is one past the largest value
  EXPECT_EQ(history_bytes(summary), kMax);
}

// A session with few fingerprints looks each copy up; one with many lists its
// object store once. Both must find the same copies: files and links to
// files, not folders, dangling links or missing names.
TEST(OverviewSummary, StoredCopiesFoundAlikeByLookupAndListing) {
  Studio s;
  const auto copies = [&](const std::string& name, int fillers) {
    s.add(name);
    std::vector<ContentReference> refs = {
        ref(ContentType::AudioBounce, hex('1'), 1),   // a file
        ref(ContentType::AudioBounce, hex('2'), 2),   // missing
        ref(ContentType::AudioBounce, hex('3'), 4),   // a folder
        ref(ContentType::AudioBounce, hex('4'), 8),   // a link to a file
        ref(ContentType::AudioBounce, hex('5'), 16),  // a link to nothing
    };
    for (int i = 0; i < fillers; ++i) {
      refs.push_back(ref(ContentType::AudioBounce, fmt::format("{:064x}", 100 + i), 32));
      s.object(name, refs.back().sha256_hash);
    }
    s.takes(name, {{1, refs}});
    const fs::path objects = s.store_dir(name) / "objects";
    s.object(name, hex('1'));
    fs::create_directories(objects / hex('3'));
    fs::create_symlink(objects / hex('1'), objects / hex('4'));
    fs::create_symlink(objects / "gone", objects / hex('5'));
  };
  copies("Few", 0);
  EXPECT_EQ(s.compute().audio_bytes, 1u + 8u);
  copies("Many", 20);
  EXPECT_EQ(s.compute().audio_bytes, (1u + 8u) * 2 + 20u * 32u);
}

TEST(OverviewSummary, DaySpanText) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "today"},    {1, "1 day"},    {2, "2 days"},   {13, "13 days"},
      {-1, "-1 days"}, {14, "2 weeks"}, {20, "2 weeks"}, {21, "3 weeks"},
  };
  for (const auto& [days, text] : cases) EXPECT_EQ(day_span_text(days), text) << days;
}

}  // namespace
}  // namespace kestrove::gui
