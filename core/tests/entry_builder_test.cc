/*
 * Drives append_entry, next_entry_time and bring_manifest_head_forward against the ledger and
 * manifest.json of a session. Tests set the scene by rewriting one of these files between two
 * appends, because an append takes its position, parent and previous time from the ledger on disk,
 * under a lock. The results are then checked in up to three places that have to agree: the
 * returned entry, the stored files and the caller's manifest in memory. Tests of refused appends
 * save a file's text first, or look for the ledger afterwards, to show that nothing was written.
 */
#include "core/entry_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base64.h"
#include "core/chain_verify.h"
#include "core/entry_hash.h"
#include "core/ledger.h"
#include "session_test_util.h"

namespace kestrove {
namespace {

using namespace std::chrono_literals;
using testing::make_identity;
using testing::read_text;
using testing::TestSession;
using testing::write_text;
namespace fs = std::filesystem;

// Parses the file afresh, so a test can tell what was stored from the copy that append_entry
// updates in memory. ASSERT macros can't be used in a function that returns a value, so a manifest
// that doesn't parse is recorded as a failure and an empty one is returned.
WorkManifest manifest_on_disk(const TestSession& s) {
  auto m = parse_work_manifest(read_text(s.paths().manifest_file));
  EXPECT_TRUE(m.ok());
  return m.ok() ? m.value() : WorkManifest{};
}

TEST(AppendEntry, FirstEntryOfAMissingLedger) {
  TestSession s;
  ASSERT_FALSE(fs::exists(s.paths().ledger_file));
  EntryDraft draft;
  draft.event_type = EventType::ManualCheckpoint;
  draft.daw_context = DawContext{"Reaper", "linux"};
  draft.notes = "first take";
  auto e = append_entry(s.paths(), s.manifest(), s.owner().contributor.contributor_id,
                        s.owner().key, std::move(draft));
  ASSERT_TRUE(e.ok()) << e.error().display();

  EXPECT_EQ(e->causal_position, 0u);
  EXPECT_TRUE(e->parent_entry_hashes.empty());
  EXPECT_EQ(e->contributor_id, s.owner().contributor.contributor_id);
  EXPECT_EQ(e->entry_id.size(), 36u);
  // In the 8-4-4-4-12 text form of a UUID the version digit stands at index 8 + 1 + 4 + 1 = 14; 4
  // is the random kind.
  EXPECT_EQ(e->entry_id[14], '4');
  EXPECT_EQ(e->notes, std::optional<std::string>("first take"));
  EXPECT_FALSE(e->timestamp_trusted.has_value());
  auto when = parse_rfc3339(e->timestamp_local);
  ASSERT_TRUE(when.has_value());
  // The time comes from the running clock, so a few seconds may pass between the append and this
  // check.
  EXPECT_LE(std::llabs(when->instant.seconds - now_timestamp().seconds), 5);

  // The hash covers the entry; the signature covers the hash text.
  auto hash = compute_entry_hash(e.value());
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(e->entry_hash, *hash);
  // Base64 writes each started group of 3 bytes as 4 characters: 64 bytes make 22 groups, so 88
  // characters with padding.
  EXPECT_EQ(e->signature.size(), 88u);
  auto key = parse_verifying_key(s.owner().contributor.public_key);
  ASSERT_TRUE(key.ok());
  auto sig = base64_decode(e->signature);
  ASSERT_TRUE(sig.ok());
  ASSERT_EQ(sig->size(), 64u);
  // A span of fixed extent needs exactly 64 bytes behind it, so the ASSERT on the size has to come
  // first.
  EXPECT_TRUE(key->verify(e->entry_hash, std::span<const std::uint8_t, 64>(sig->data(), 64)));

  // Exactly one line, the compact form of the returned entry, with the
  // absent values written as null.
  const std::string ledger = read_text(s.paths().ledger_file);
  EXPECT_EQ(ledger, serialize_ledger_entry(e.value()) + "\n");
  EXPECT_NE(ledger.find("\"timestamp_trusted\":null"), std::string::npos);
  EXPECT_NE(ledger.find("\"key_rotation\":null"), std::string::npos);
  EXPECT_NE(ledger.find("\"identity_recovery\":null"), std::string::npos);

  const WorkManifest m = manifest_on_disk(s);
  // The sequence counts entries while positions start at zero, so after the entry at position 0 it
  // is 1.
  EXPECT_EQ(m.current_sequence, 1u);
  EXPECT_EQ(m.current_head_hash, std::optional<std::string>(e->entry_hash));
  // append_entry also updates the caller's manifest in place, so the next append can be made from
  // it directly.
  EXPECT_EQ(s.manifest(), m);
}

TEST(AppendEntry, PositionIsTheCountAndParentTheLastHashWhateverStoredPositionsSay) {
  TestSession s;
  ASSERT_TRUE(s.append("a").ok());
  auto second = s.append("b");
  ASSERT_TRUE(second.ok());
  // Spoil the stored positions: the count still decides.
  std::string ledger = read_text(s.paths().ledger_file);
  // The key with its quotes and colon is 18 characters long, so the step lands on the first digit
  // of the value. Replacing one digit by another keeps the line valid JSON: positions 0 and 1 both
  // become 7. The stored entry hashes are not touched, so the parent can still be compared with
  // the second entry's hash.
  for (size_t at = 0; (at = ledger.find("\"causal_position\":", at)) != std::string::npos;) {
    at += 18;
    ledger[at] = '7';
  }
  write_text(s.paths().ledger_file, ledger);
  auto third = s.append("c");
  ASSERT_TRUE(third.ok()) << third.error().display();
  // Two lines come before it, hence 2; counting on from the spoiled position would give 8.
  EXPECT_EQ(third->causal_position, 2u);
  EXPECT_EQ(third->parent_entry_hashes, std::vector<std::string>{second->entry_hash});
  EXPECT_EQ(s.manifest().current_sequence, 3u);
}

// A ledger of zero bytes counts as one without entries, like a missing file. It also has no last
// line to finish, so no line feed may be put before the first entry.
TEST(AppendEntry, EmptyLedgerFileStartsAtZero) {
  TestSession s;
  write_text(s.paths().ledger_file, "");
  auto e = s.append("a");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->causal_position, 0u);
  EXPECT_EQ(read_text(s.paths().ledger_file), serialize_ledger_entry(e.value()) + "\n");
}

TEST(AppendEntry, PreviousTimeInTheFutureGivesOneMillisecondLaterInItsOwnOffset) {
  TestSession s;
  auto first = s.append("a");
  ASSERT_TRUE(first.ok());
  // Only the time is changed and the old hash is kept. The append still succeeds, because it takes
  // the previous time from the last line without checking that line's hash.
  LedgerEntry future = first.value();
  future.timestamp_local = "2030-01-01T00:00:00+02:00";
  write_text(s.paths().ledger_file, serialize_ledger_entry(future) + "\n");
  auto next = s.append("b");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->timestamp_local, "2030-01-01T00:00:00.001+02:00");
}

// The result is now, in now's offset, unless the previous time is equal or later; then it is the
// previous time plus one millisecond, in the previous offset. Times in the ledger therefore keep
// rising even when the clock is set back.
TEST(NextEntryTime, Rules) {
  // 1'700'000'000 is 2023-11-14T22:13:20 in UTC. The last member is the offset in seconds, so 3600
  // shows the same instant as 23:13:20+01:00.
  const ZonedTime now{Timestamp{1'700'000'000, 120'000'000}, 3600};
  struct Case {
    std::optional<std::string> previous;
    ZonedTime now;
    std::string expected;
  };
  const ZonedTime whole{Timestamp{1'700'000'000, 0}, 0};
  // The fraction is written with 0, 3, 6 or 9 digits, the fewest that lose nothing: 120'000'000 ns
  // gives .120, but 123'456'700 ns needs all nine. A zero offset is written +00:00, even when the
  // previous time had Z. In the carrying case .9995 s plus .001 s is 1.0005 s, so second 00
  // becomes 01.000500.
  const Case cases[] = {
      {std::nullopt, now, "2023-11-14T23:13:20.120+01:00"},
      {std::nullopt, ZonedTime{Timestamp{1'700'000'000, 123'456'000}, 0},
       "2023-11-14T22:13:20.123456+00:00"},
      {std::nullopt, ZonedTime{Timestamp{1'700'000'000, 123'456'700}, -18000},
       "2023-11-14T17:13:20.123456700-05:00"},
      {std::nullopt, whole, "2023-11-14T22:13:20+00:00"},
      // Earlier previous time: now.
      {"2023-11-14T22:13:19.999999999+00:00", whole, "2023-11-14T22:13:20+00:00"},
      // Equal instant, other offset: previous + 1 ms in the previous offset.
      {"2023-11-15T03:43:20+05:30", whole, "2023-11-15T03:43:20.001+05:30"},
      // Later by less than a millisecond.
      {"2023-11-14T22:13:20.000000500Z", whole, "2023-11-14T22:13:20.001000500+00:00"},
      {"2030-01-01T00:00:00+02:00", whole, "2030-01-01T00:00:00.001+02:00"},
      // Beyond what nanoseconds since the epoch can count (year 2262), and
      // carried into the next second.
      {"2300-06-01T12:00:00.9995+05:30", whole, "2300-06-01T12:00:01.000500+05:30"},
      {"9999-12-31T23:59:58.999+00:00", whole, "9999-12-31T23:59:59+00:00"},
      // Not a time: ignored.
      {"yesterday", whole, "2023-11-14T22:13:20+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_entry_time(c.previous, c.now), c.expected) << c.previous.value_or("-");
  }
}

TEST(AppendEntry, UnfinishedLastLineIsRefusedAndNothingChanges) {
  TestSession s;
  ASSERT_TRUE(s.append("a").ok());
  // This tail breaks off inside a JSON string, so it can't be completed by a line feed alone.
  // Appending after it would join the new entry to the fragment on one line and spoil both.
  const std::string ledger = read_text(s.paths().ledger_file) + "{\"entry_id\":\"x";
  write_text(s.paths().ledger_file, ledger);
  const std::string manifest = read_text(s.paths().manifest_file);
  auto e = s.append("b");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().display(),
            "ledger has an unrepaired trailing incomplete line; this should have been handled "
            "before appending");
  EXPECT_EQ(read_text(s.paths().ledger_file), ledger);
  EXPECT_EQ(read_text(s.paths().manifest_file), manifest);
  // With no time to wait, this succeeds only if the refused append has released the lock.
  auto lock = acquire_lock(s.paths().ledger_file, 0ns);
  EXPECT_TRUE(lock.ok());
}

// A head a crash left one entry behind is moved on to the ledger's last entry
// whatever the length of the lines on the way back to it: the entry past the
// head or the head's own entry longer than what is read of the ledger's end
// at once (with lines ending in CR LF too), and an unfinished last line of
// any length, passed over.
TEST(BringManifestHeadForward, LinesOfAnyLength) {
  struct Case {
    const char* what;
    size_t head_note;           // the note's length in the entry the head records
    size_t past_note;           // in the entry past it
    bool crlf;                  // lines end in CR LF
    std::uintmax_t unfinished;  // an unfinished last line of this many NUL bytes
  };
  // 200 << 10 is 200 KiB and 17 << 20 is 17 MiB, one more than the 16 MiB the descriptions name.
  // The long note is put once past the head and once in the head's own entry, since the search
  // from the end of the ledger has to get over both.
  const Case cases[] = {
      {"a long entry past the head", 1, 200 << 10, false, 0},
      {"a long entry past the head, in CR LF lines", 1, 200 << 10, true, 0},
      {"an entry past the head longer than 16 MiB", 1, 17 << 20, false, 0},
      {"a head entry longer than 16 MiB", 17 << 20, 1, false, 0},
      {"an unfinished last line of 1 GiB", 1, 1, false, std::uintmax_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession s;
    const fs::path& ledger = s.paths().ledger_file;
    ASSERT_TRUE(s.append(std::string(c.head_note, 'h')).ok());
    // Saved after the first append and put back after the second, this manifest records one entry
    // while the ledger holds two. That is what a crash leaves when it comes after the ledger write
    // but before the manifest write.
    const std::string lagging = read_text(s.paths().manifest_file);
    auto past = s.append(std::string(c.past_note, 'p'));
    ASSERT_TRUE(past.ok()) << past.error().display();
    write_text(s.paths().manifest_file, lagging);
    if (c.crlf) {
      std::string lines;
      // JSON escapes line feeds inside strings, so every raw one found here is the end of a line.
      for (char ch : read_text(ledger))
        lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      write_text(ledger, lines);
    }
    // A hole, as a file system may leave where a crash cut a write short.
    if (c.unfinished) fs::resize_file(ledger, fs::file_size(ledger) + c.unfinished);

    ASSERT_TRUE(bring_manifest_head_forward(s.paths()).ok());
    const WorkManifest manifest = manifest_on_disk(s);
    EXPECT_EQ(manifest.current_sequence, 2u);
    EXPECT_EQ(manifest.current_head_hash, past->entry_hash);
  }
}

// Here the last line is a whole entry that lacks only its line feed, so it is kept and finished,
// unlike the broken-off line that makes an append refuse.
TEST(AppendEntry, LastLineWithoutLineFeedGetsOneBeforeTheNewLine) {
  TestSession s;
  auto first = s.append("a");
  ASSERT_TRUE(first.ok());
  std::string ledger = read_text(s.paths().ledger_file);
  ledger.pop_back();
  write_text(s.paths().ledger_file, ledger);
  auto second = s.append("b");
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(read_text(s.paths().ledger_file), serialize_ledger_entry(first.value()) + "\n" +
                                                  serialize_ledger_entry(second.value()) + "\n");
  auto read = read_ledger(s.paths().ledger_file);
  ASSERT_TRUE(read.ok());
  // Verifying the chain shows that the second entry's parent is the entry whose line had to be
  // finished.
  EXPECT_FALSE(verify_chain(s.manifest().contributors, read->entries).issue.has_value());
}

TEST(AppendEntry, SignerMustHoldTheKeyTheManifestRecords) {
  TestSession s;
  const std::string manifest = read_text(s.paths().manifest_file);
  auto stranger = make_identity("c0000000-0000-4000-8000-000000000009", "Eve");

  // The contributor is listed but the key is another's. Signing anyway would store a signature
  // that fails against the recorded public key.
  auto wrong_key = append_entry(s.paths(), s.manifest(), s.owner().contributor.contributor_id,
                                stranger.key, EntryDraft{});
  ASSERT_FALSE(wrong_key.ok());
  EXPECT_EQ(wrong_key.error().display(),
            "the signing key does not match the public key recorded for contributor "
            "c0000000-0000-4000-8000-000000000001 in manifest.json; refusing to sign with it");

  // Here id and key belong together, but the manifest doesn't list them, so there is no recorded
  // public key to compare with.
  auto unknown = append_entry(s.paths(), s.manifest(), stranger.contributor.contributor_id,
                              stranger.key, EntryDraft{});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(),
            "contributor_id c0000000-0000-4000-8000-000000000009 is not listed in manifest.json; "
            "refusing to sign for it");

  // Both refusals come before the ledger is created, and neither the stored manifest nor the
  // caller's copy has moved on.
  EXPECT_FALSE(fs::exists(s.paths().ledger_file));
  EXPECT_EQ(read_text(s.paths().manifest_file), manifest);
  EXPECT_EQ(s.manifest().current_sequence, 0u);
}

TEST(AppendEntry, ContributorsOfOtherWritersAndOfTheCallerAreBothKept) {
  TestSession s;
  ASSERT_TRUE(s.append("a").ok());
  // Another writer adds a contributor and renames the session on disk.
  WorkManifest other = manifest_on_disk(s);
  auto added_elsewhere = make_identity("c0000000-0000-4000-8000-000000000002", "Bo");
  other.contributors.push_back(added_elsewhere.contributor);
  other.title = "Renamed";
  ASSERT_TRUE(write_manifest(s.paths().manifest_file, other).ok());
  // The caller's stale copy gains a rotation target of its own.
  auto rotated = make_identity("c0000000-0000-4000-8000-000000000003", "Ada (new laptop)");
  // This record exists only in the caller's memory. The append has to carry it to disk, or the
  // rotation entry would name a contributor the stored manifest doesn't know.
  s.manifest().contributors.push_back(rotated.contributor);

  EntryDraft d;
  d.event_type = EventType::KeyRotation;
  d.key_rotation = KeyRotation{rotated.contributor.contributor_id};
  auto e = append_entry(s.paths(), s.manifest(), s.owner().contributor.contributor_id,
                        s.owner().key, std::move(d));
  ASSERT_TRUE(e.ok()) << e.error().display();

  const WorkManifest m = manifest_on_disk(s);
  // The stored list comes first in its own order, and contributors known only to the caller are
  // added behind it.
  ASSERT_EQ(m.contributors.size(), 3u);
  EXPECT_EQ(m.contributors[0], s.owner().contributor);
  EXPECT_EQ(m.contributors[1], added_elsewhere.contributor);
  EXPECT_EQ(m.contributors[2], rotated.contributor);
  // The title on disk wins over the caller's stale one.
  EXPECT_EQ(m.title, std::optional<std::string>("Renamed"));
  EXPECT_EQ(m.current_sequence, 2u);
  // The caller gets the merged manifest back, including the contributor and title it had not seen.
  EXPECT_EQ(s.manifest(), m);

  // The rotated key signs next, through its own manifest record.
  auto after = append_entry(s.paths(), s.manifest(), rotated.contributor.contributor_id,
                            rotated.key, EntryDraft{});
  ASSERT_TRUE(after.ok()) << after.error().display();
  auto read = read_ledger(s.paths().ledger_file);
  ASSERT_TRUE(read.ok());
  const VerifyReport report = verify_chain(s.manifest().contributors, read->entries);
  EXPECT_FALSE(report.issue.has_value()) << fmt_chain_issue(*report.issue);
  // The three entries are the first append, the rotation and the one signed with the new key, each
  // verified with its own signer's public key.
  EXPECT_EQ(report.verified_count, 3u);
}

TEST(AppendEntry, HeldLockTimesOutWithTheLedgerContext) {
  TestSession s;
  // The lock is held by this same process and still keeps append_entry out, so threads of one
  // process exclude each other as well.
  auto held = acquire_lock(s.paths().ledger_file);
  ASSERT_TRUE(held.ok());
  auto e = append_entry(s.paths(), s.manifest(), s.owner().contributor.contributor_id,
                        s.owner().key, EntryDraft{}, 100ms);
  ASSERT_FALSE(e.ok());
  ASSERT_TRUE(e.error().core().has_value());
  EXPECT_EQ(e.error().core()->kind(), CoreError::Kind::LockTimeout);
  EXPECT_EQ(e.error().contexts(),
            std::vector<std::string>{"failed to acquire the ledger lock for " +
                                     s.paths().ledger_file.string() + " " +
                                     std::string(kLockHolderHint)});
  // Waiting for the lock must not create the ledger as a side effect.
  EXPECT_FALSE(fs::exists(s.paths().ledger_file));
}

// If every failed status query were taken for a missing ledger, the next entry would start again
// at position 0 without a parent.
TEST(AppendEntry, LedgerThatCannotBeLookedAtNeverRestartsTheChain) {
  TestSession s;
  // A link to itself: its status can't be read, but it is not missing.
  fs::create_symlink("ledger.jsonl", s.paths().ledger_file);
  const std::string manifest = read_text(s.paths().manifest_file);
  auto e = s.append("a");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().contexts(),
            std::vector<std::string>{"failed to read " + s.paths().ledger_file.string()});
  ASSERT_TRUE(e.error().core().has_value());
  EXPECT_EQ(e.error().core()->kind(), CoreError::Kind::Io);
  // is_symlink looks at the link itself without following it, so it still works on the loop and
  // shows that the link was not replaced.
  EXPECT_TRUE(fs::is_symlink(s.paths().ledger_file));
  EXPECT_EQ(read_text(s.paths().manifest_file), manifest);
}

TEST(AppendEntry, UnreadableManifestStopsBeforeAnythingIsWritten) {
  TestSession s;
  // A manifest that cannot be re-read under the lock: nothing is appended.
  fs::remove(s.paths().manifest_file);
  // A directory can't be read as a file whatever the permissions, so loading fails even for a
  // privileged user.
  fs::create_directory(s.paths().manifest_file);
  auto e = s.append("a");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().contexts(),
            std::vector<std::string>{"failed to load " + s.paths().manifest_file.string()});
  // The caller's manifest in memory is not used as a fallback, and the load comes before the
  // ledger is created.
  EXPECT_FALSE(fs::exists(s.paths().ledger_file));
}

}  // namespace
}  // namespace kestrove
