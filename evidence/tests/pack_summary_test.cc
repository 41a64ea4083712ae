/*
 * Checks how a take in a project's signed history is turned into the short texts and file details
 * that describe its pack. The helpers for dates and file names are tested with plain tables. The
 * other tests build a session in a scratch folder, add or alter entries, and then ask for a
 * summary by entry id. That call refuses an entry that is no take, reports on the chain only as
 * far as the chosen entry, and looks in the object store for saved copies.
 */
#include "evidence/pack_summary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "session_fixture.h"

namespace kestrove {
namespace {

using testing::ScratchDir;
using testing::SessionFixture;
namespace fs = std::filesystem;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The clock time is never converted to another zone: the offset is only printed after it, with Z
// written as +00:00. Seconds and fractions are cut off, not rounded, so 23:59:59.999999999 stays
// 23:59. Text that isn't a full timestamp comes back unchanged.
TEST(PackDateText, WallClockAtTheTextsOwnOffset) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2025-03-14T16:05:09.123+01:00", "14 Mar 2025, 16:05 UTC+01:00"},
      {"2025-01-02T09:07:00-05:00", "2 Jan 2025, 09:07 UTC-05:00"},
      {"2025-12-31T23:59:59.999999999+14:00", "31 Dec 2025, 23:59 UTC+14:00"},
      {"1999-07-01T00:00:00Z", "1 Jul 1999, 00:00 UTC+00:00"},
      {"2024-02-29T12:30:00-09:30", "29 Feb 2024, 12:30 UTC-09:30"},
      {"2026-12-18T03:48:00+05:45", "18 Dec 2026, 03:48 UTC+05:45"},
      // A leap second stays in its own minute and day.
      {"2016-12-31T23:59:60+00:00", "31 Dec 2016, 23:59 UTC+00:00"},
      {"2016-12-31T23:59:60.5-05:00", "31 Dec 2016, 23:59 UTC-05:00"},
      {"yesterday at noon", "yesterday at noon"},
      {"2025-03-14", "2025-03-14"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pack_date_text(c.in), c.out) << c.in;
}

// Both separators count on every platform, and trailing ones are skipped before the last component
// is taken. A path that ends in .. or is only a root has no name and gives an empty string. The
// byte 0xFF is not valid UTF-8 and is replaced by U+FFFD, whose bytes are EF BF BD.
TEST(FileNameText, LastComponentWithEitherSeparator) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Song.rpp", "Song.rpp"},
      {"mixes/Song (final).wav", "Song (final).wav"},
      {"C:\\Users\\maya\\Night Drive.als", "Night Drive.als"},
      {"a\\b/c.wav", "c.wav"},
      {"bounces/", "bounces"},
      {"bounces\\\\", "bounces"},
      {"bounces/.", "bounces"},
      {"bounces/..", ""},
      {"..", ""},
      {"/", ""},
      {"C:\\", ""},
      {"", ""},
      {"mixes/\xff"
       "take.wav",
       "\xEF\xBF\xBDtake.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_text(c.in), c.out) << c.in;
}

class PackSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override { maya_ = s_.add_contributor("Maya Lindqvist"); }

  // Builds a new summary on each call, so a test sees what it changed since the last one. A
  // failure is recorded and an empty summary returned, which lets the test run on without reading
  // a missing value.
  PackSummary summary_of(size_t i) {
    auto r = build_pack_summary(s_.state, s_.state.ledger.entries.at(i).entry_id);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : PackSummary{};
  }

  // Members are built in the order they are declared, and s_ needs the path of dir_, so dir_ must
  // stay first.
  ScratchDir dir_;
  SessionFixture s_{dir_.path()};
  size_t maya_ = 0;
};

TEST_F(PackSummaryTest, DescribesTheTakeInPlainWords) {
  s_.add_entry(maya_);
  // The audio reference comes first: each file is chosen by its type.
  const auto wav = s_.store_object(ContentType::AudioBounce, "bounces/Night Drive.wav", "RIFF....");
  const auto rpp = s_.store_object(ContentType::DawSession, "Night Drive.rpp", "<REAPER_PROJECT>");
  // A second project file of 5 bytes: it counts towards the 3 files and 8 + 16 + 5 = 29 bytes, but
  // the first one listed remains the summary's project file.
  const auto second_rpp =
      SessionFixture::reference(ContentType::DawSession, "Other.rpp", std::string(64, 'a'), 5);
  s_.add_entry(maya_, {wav, rpp, second_rpp});
  s_.add_entry(maya_);  // a later take changes nothing for this one

  const PackSummary s = summary_of(1);
  EXPECT_EQ(s.entry_id, s_.state.ledger.entries[1].entry_id);
  EXPECT_EQ(s.work_id, SessionFixture::kWorkId);
  EXPECT_EQ(s.take_label, "Take 2 · 14 Mar 2025, 16:06 UTC+01:00");
  EXPECT_EQ(s.timestamp_local, "2025-03-14T16:06:09+01:00");
  EXPECT_EQ(s.files_line, "3 files · 29 B");
  EXPECT_EQ(s.chain_status, "verified, no gaps");
  EXPECT_EQ(s.signers_line, "1 signer");
  EXPECT_EQ(s.signer_name, "Maya Lindqvist");
  EXPECT_EQ(s.key_created, "2 Jan 2025, 09:07 UTC-05:00");
  EXPECT_EQ(s.statement,
            "On 14 Mar 2025, 16:06 UTC+01:00, Maya Lindqvist held these exact files, signed with "
            "a key created on 2 Jan 2025, 09:07 UTC-05:00. Any change to them after that date "
            "breaks the signature — so this is what the work looked like before anything else "
            "existed.");
  // The stored position counts from zero, so the second entry has 1 while its label says Take 2.
  EXPECT_EQ(s.causal_position, 1u);
  EXPECT_EQ(s.project_file, (PackFileInfo{"Night Drive.rpp", rpp.sha256_hash, 16, true}));
  EXPECT_EQ(s.audio_file, (PackFileInfo{"Night Drive.wav", wav.sha256_hash, 8, true}));

  // A saved copy removed from the store shows on the next call.
  fs::remove(s_.state.paths.objects_dir / wav.sha256_hash);
  EXPECT_FALSE(summary_of(1).audio_file->copy_available);
  EXPECT_TRUE(summary_of(1).project_file->copy_available);
}

// Takes are numbered and counted as the session page numbers them: settings
// changes, key rotations and identity recoveries are entries, not takes, and
// no pack is made of one.
TEST_F(PackSummaryTest, TakesAreNumberedWithoutTheOtherEntries) {
  const size_t ola = s_.add_contributor("Ola");
  s_.add_entry(maya_);                               // take 1
  s_.add_entry(maya_, {}, EventType::ConfigChange);  // "Point to a new location"
  s_.add_entry(maya_, {}, EventType::SessionSave);   // take 2
  LedgerEntry& rotation = s_.add_entry(maya_, {}, EventType::KeyRotation);
  // The rotation is filled in after the entry was added, so entry 3 is signed again, by the old
  // key, before Ola's first entry follows.
  rotation.key_rotation = KeyRotation{SessionFixture::contributor_id(ola)};
  s_.resign(3, maya_);
  s_.add_entry(ola, {}, EventType::BounceExport);  // take 3
  s_.add_entry(ola, {}, EventType::IdentityRecovery);

  // With a start of 0, rfind can match only at the very beginning, so this tests the prefix and
  // leaves the date open.
  EXPECT_EQ(summary_of(0).take_label.rfind("Take 1 · ", 0), 0u) << summary_of(0).take_label;
  EXPECT_EQ(summary_of(2).take_label.rfind("Take 2 · ", 0), 0u) << summary_of(2).take_label;
  EXPECT_EQ(summary_of(4).take_label.rfind("Take 3 · ", 0), 0u) << summary_of(4).take_label;
  for (size_t i : {1, 3, 5}) {
    auto r = build_pack_summary(s_.state, s_.state.ledger.entries[i].entry_id);
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(r.error().display(),
              "this entry of the history is not a take, and only a take can be packed")
        << i;
  }
}

TEST_F(PackSummaryTest, UnknownCheckpoint) {
  s_.add_entry(maya_);
  auto r = build_pack_summary(s_.state, "E0000000-0000-4000-8000-000000000000");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "checkpoint not found in this project's history");
}

TEST_F(PackSummaryTest, FilesLineCountsAndSizes) {
  // Units step by 1024: 1000 + 536 = 1536 bytes is 1.5 KB. TB is the largest, so 2^50 bytes reads
  // 1024.0 TB. Plain addition would wrap kMax + 2 to 1; held at the maximum, about 2^64 / 2^40
  // gives 16777216.0 TB.
  const struct {
    std::vector<std::uint64_t> sizes;
    const char* line;
  } cases[] = {
      {{}, "0 files · 0 B"},
      {{1023}, "1 file · 1023 B"},
      {{512, 512}, "2 files · 1.0 KB"},
      {{1000, 536}, "2 files · 1.5 KB"},
      {{1 << 20, 0, 0}, "3 files · 1.0 MB"},
      {{1ull << 50}, "1 file · 1024.0 TB"},
      // The total saturates instead of wrapping round to 1 B.
      {{kMax, 2}, "2 files · 16777216.0 TB"},
  };
  for (const auto& c : cases) {
    // References in a row share one name and hash, yet each is counted. Every row adds its own
    // entry, and only that entry's files are summed.
    std::vector<ContentReference> refs;
    for (auto size : c.sizes) {
      refs.push_back(
          SessionFixture::reference(ContentType::Other, "f", std::string(64, 'b'), size));
    }
    s_.add_entry(maya_, refs);
    const auto s = summary_of(s_.state.ledger.entries.size() - 1);
    EXPECT_EQ(s.files_line, c.line);
    EXPECT_FALSE(s.project_file);
    EXPECT_FALSE(s.audio_file);
  }
}

TEST_F(PackSummaryTest, SignersUpToTheCheckpointAfterARotation) {
  const size_t ola = s_.add_contributor("Ola");
  s_.add_entry(maya_);
  LedgerEntry& rotation = s_.add_entry(maya_, {}, EventType::KeyRotation);
  rotation.key_rotation = KeyRotation{SessionFixture::contributor_id(ola)};
  s_.resign(1, maya_);
  s_.add_entry(ola);

  EXPECT_EQ(summary_of(0).signers_line, "1 signer");
  const auto s = summary_of(2);
  EXPECT_EQ(s.signers_line, "2 signers");
  EXPECT_EQ(s.signer_name, "Ola");
  EXPECT_EQ(s.chain_status, "verified, no gaps");
}

TEST_F(PackSummaryTest, SignerMissingFromTheManifest) {
  s_.add_entry(maya_);
  s_.state.manifest.contributors.clear();
  const auto s = summary_of(0);
  EXPECT_EQ(s.signer_name, "unknown");
  EXPECT_EQ(s.key_created, "an unknown date");
  EXPECT_EQ(s.chain_status, "issue found — see Check history");
  EXPECT_NE(s.statement.find(", unknown held these exact files, signed with a key created on an "
                             "unknown date."),
            std::string::npos);
}

// An empty name is not a missing one, so "unknown" isn't used.
TEST_F(PackSummaryTest, EmptyDisplayNameStaysEmpty) {
  s_.state.manifest.contributors[0].display_name = "";
  s_.add_entry(maya_);
  EXPECT_EQ(summary_of(0).signer_name, "");
}

TEST_F(PackSummaryTest, OnlyTheHistoryUpToTheCheckpointIsVerified) {
  s_.add_entry(maya_);
  s_.add_entry(maya_);
  s_.add_entry(maya_);
  // Altered without signing again, so the signature no longer fits. Only a summary whose history
  // reaches this entry reports it.
  s_.state.ledger.entries[2].notes = "changed after signing";
  EXPECT_EQ(summary_of(1).chain_status, "verified, no gaps");
  EXPECT_EQ(summary_of(2).chain_status, "issue found — see Check history");
}

TEST_F(PackSummaryTest, UnparsableTimeAndHugePositionAreShownAsStored) {
  LedgerEntry& e = s_.add_entry(maya_);
  e.timestamp_local = "half past four";
  // Adding 1 to this position would wrap to 0, so a label worked out from it could not say Take 1.
  e.causal_position = kMax;
  s_.resign(0, maya_);
  const auto s = summary_of(0);
  // The take is numbered among the takes, whatever its recorded position.
  EXPECT_EQ(s.take_label, "Take 1 · half past four");
  EXPECT_EQ(s.statement.rfind("On half past four, Maya Lindqvist held", 0), 0u);
}

TEST_F(PackSummaryTest, CopyAvailableOnlyForAPlainObjectName) {
  // Files the ledger's text could point at if it were joined as a path.
  testing::write_bytes(s_.state.paths.objects_dir.parent_path() / "manifest.json", "{}");
  testing::write_bytes(s_.state.paths.objects_dir / "notes.txt", "x");
  const std::string hex(64, 'c');
  fs::create_directory(s_.state.paths.objects_dir / hex);  // a folder is no copy
  const std::string hex_link(64, 'd');
  // The link's name is a well-formed hash and its target a regular file, so a check that follows
  // links would wrongly accept it.
  fs::create_symlink(s_.state.paths.objects_dir / "notes.txt",
                     s_.state.paths.objects_dir / hex_link);  // nor is a link
  // Joined to the store's folder, "../manifest.json" and "notes.txt" reach real files, and ".."
  // and the empty string reach folders. In each case the stored text is still shown as it is.
  for (const std::string& hash : {std::string("../manifest.json"), std::string("notes.txt"), hex,
                                  hex_link, std::string(".."), std::string("")}) {
    s_.add_entry(maya_, {SessionFixture::reference(ContentType::DawSession, "a.rpp", hash, 1)});
    const auto s = summary_of(s_.state.ledger.entries.size() - 1);
    ASSERT_TRUE(s.project_file) << hash;
    EXPECT_FALSE(s.project_file->copy_available) << hash;
    EXPECT_EQ(s.project_file->sha256, hash);
  }
}

}  // namespace
}  // namespace kestrove
