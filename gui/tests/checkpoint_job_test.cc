/*
 * Runs checkpoint jobs on throwaway sessions and checks what a take leaves behind: the ledger
 * entry, its content references, the stored copies and the printed text. The usual path is that a
 * TakeWorld makes the session folder, write_settled fills it, checkpoint_ok or checkpoint_error
 * runs the job, and the session is loaded afresh for the checks. Files are normally backdated
 * first, because a recently modified one makes the job wait. The last tests call
 * wait_until_settled and relative_local_path directly, without a session.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/key_store.h"
#include "core/sha256.h"
#include "jobs/checkpoint_job.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

using namespace std::chrono_literals;

// Sets a file's modification time `ago` before now (negative: in the future).
void set_age(const fs::path& p, std::chrono::seconds ago) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2];
  // UTIME_OMIT leaves the access time as it is and makes the call ignore this element's tv_sec,
  // which is why that stays unset.
  times[0].tv_nsec = UTIME_OMIT;
  // An age of 60 s lands a minute in the past; -30 s subtracts a negative and lands half a minute
  // in the future.
  times[1].tv_sec = now.tv_sec - ago.count();
  // Keeping the nanoseconds makes the age exact, so a file set to 2 s is at least 2 s old by the
  // time it is looked at. The boundary case of the settle tests rests on this.
  times[1].tv_nsec = now.tv_nsec;
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but runs
  // on.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// A file written long enough ago that a take does not wait for it.
void write_settled(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  write_file(p, bytes);
  // Has to follow the write, which sets the modification time to now.
  set_age(p, 60s);
}

// Accepts lowercase version 4 UUIDs: the third group must start with 4 and the fourth with 8, 9, a
// or b. regex_match wants the whole string, so extra characters at either end fail.
bool is_uuid(const std::string& s) {
  static const std::regex re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(s, re);
}

std::vector<std::string> temp_objects(const fs::path& objects) {
  std::vector<std::string> names;
  // Without this check directory_iterator would throw when the objects folder does not exist.
  if (!fs::exists(objects)) return names;
  for (const auto& e : fs::directory_iterator(objects)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with(".tmp-")) names.push_back(n);
  }
  return names;
}

// Runs a take that should succeed. The request comes by value, so a test can change its own and
// run it again. If the outcome is not ok, an empty message is returned instead of reading a value
// that isn't there.
JobMessage checkpoint_ok(CheckpointRequest request) {
  const JobResult r = run_job(run_checkpoint_job, std::move(request));
  const auto& outcome = success<JobResult::Checkpointed>(r);
  return outcome.ok() ? outcome.value() : JobMessage{};
}

std::string checkpoint_error(CheckpointRequest request) {
  return error_text(run_job(run_checkpoint_job, std::move(request)));
}

// The parameter is the request's keep_copies: true stores copies, false only records hash and
// size.
class CheckpointEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(CheckpointEndToEnd, OneSignedEntryWithItsReferencesCopiesAndTexts) {
  const bool keep = GetParam();
  TakeWorld w;
  const fs::path song = w.session("song");
  const std::string rpp = "<REAPER_PROJECT 0.1>\n";
  const std::string mix(300'000, 'm');
  const std::string ref = "reference bounce";
  write_settled(song / "Song.rpp", rpp);
  write_settled(song / "bounces" / "mix.wav", mix);
  write_settled(w.dir() / "elsewhere" / "ref.flac", ref);

  CheckpointRequest request;
  request.folder = song;
  // One file inside the session and one outside it, to get both a relative and an absolute local
  // path.
  request.extra_files = {song / "bounces" / "mix.wav", w.dir() / "elsewhere" / "ref.flac"};
  // The outer spaces must come back unchanged in the entry's notes.
  request.note = "  first take ";
  request.keep_copies = keep;
  const JobMessage m = checkpoint_ok(request);
  // One project file found in the folder plus the two extra files.
  EXPECT_EQ(m.message, "Saved 3 file(s).");

  const ProjectState s = w.load(song);
  ASSERT_EQ(s.ledger.entries.size(), 1u);
  EXPECT_TRUE(w.verifies(song));
  const LedgerEntry& e = s.ledger.entries[0];
  EXPECT_EQ(m.detail, "Saved and signed as ledger entry " + e.entry_hash.substr(0, 12) + ".");
  EXPECT_EQ(e.event_type, EventType::ManualCheckpoint);
  EXPECT_EQ(e.contributor_id, s.manifest.contributors[0].contributor_id);
  EXPECT_EQ(e.notes, "  first take ");
  ASSERT_TRUE(e.daw_context.has_value());
  EXPECT_EQ(e.daw_context->daw_name, "Reaper");
  EXPECT_EQ(e.daw_context->os, "linux");
  // With a single entry in the ledger, the manifest's head must be that entry's hash.
  EXPECT_EQ(s.manifest.current_head_hash, e.entry_hash);

  struct Expected {
    ContentType type;
    std::string local_path;
    const std::string* bytes;
  };
  // The order matters, since references are compared by index: the project file first, then the
  // extra files in the order requested. The pointers stay valid because the strings live until the
  // test ends.
  const std::vector<Expected> expected{
      {ContentType::DawSession, "Song.rpp", &rpp},
      {ContentType::AudioBounce, "bounces/mix.wav", &mix},
      {ContentType::AudioBounce, (w.dir() / "elsewhere" / "ref.flac").string(), &ref},
  };
  ASSERT_EQ(e.content_refs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ContentReference& r = e.content_refs[i];
    SCOPED_TRACE(expected[i].local_path);
    EXPECT_TRUE(is_uuid(r.ref_id)) << r.ref_id;
    EXPECT_EQ(r.content_type, expected[i].type);
    EXPECT_EQ(r.storage.local_path, expected[i].local_path);
    EXPECT_EQ(r.sha256_hash, sha256_hex(*expected[i].bytes));
    EXPECT_EQ(r.byte_size, expected[i].bytes->size());
    EXPECT_FALSE(r.perceptual_fingerprint.has_value());
    EXPECT_FALSE(r.storage.encrypted);
    EXPECT_EQ(r.storage.location, keep ? "blob_store" : "local_only");
    // A stored copy is named by the SHA-256 of its content, so the reference alone is enough to
    // find it.
    const fs::path object = s.paths.objects_dir / r.sha256_hash;
    if (keep) {
      EXPECT_EQ(read_file_text(object), *expected[i].bytes);
    } else {
      EXPECT_FALSE(fs::exists(object));
    }
  }
  EXPECT_NE(e.content_refs[0].ref_id, e.content_refs[1].ref_id);
  // No half-written temporary may remain in the objects folder, with or without copies.
  EXPECT_TRUE(temp_objects(s.paths.objects_dir).empty());
  EXPECT_EQ(w.take_warnings(), "");
}

INSTANTIATE_TEST_SUITE_P(CopiesOrNot, CheckpointEndToEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithCopies" : "NoCopies"; });

TEST(CheckpointJob, ProjectFilesInPathOrderFirstDawNamesTheTakeOddNamesAreSafe) {
  TakeWorld w;
  const fs::path song = w.session("song");
  write_settled(song / "b.als", "live set");
  write_settled(song / "A.rpp", "reaper");
  // The byte 0xff never occurs in UTF-8. The recorded path gets U+FFFD in its place, while the
  // file is still captured under its real name.
  write_settled(song / "C\xff.cpr", "cubase, name not UTF-8");
  write_settled(song / "notes.txt", "not a project");
  // A link that loops can't be looked at: skipped, and the take goes on.
  fs::create_symlink(song / "loop.ptx", song / "loop.ptx");

  CheckpointRequest request;
  request.folder = song;
  checkpoint_ok(request);
  const ProjectState s = w.load(song);
  ASSERT_EQ(s.ledger.entries.size(), 1u);
  const auto& refs = s.ledger.entries[0].content_refs;
  ASSERT_EQ(refs.size(), 3u);
  // Names sort by byte value, so capitals precede lowercase: A (0x41), C (0x43), b (0x62). A.rpp
  // being first is also what makes the DAW name Reaper.
  EXPECT_EQ(refs[0].storage.local_path, "A.rpp");
  EXPECT_EQ(refs[1].storage.local_path, "C\xef\xbf\xbd.cpr");  // U+FFFD
  EXPECT_EQ(refs[2].storage.local_path, "b.als");
  for (const auto& r : refs) EXPECT_EQ(r.content_type, ContentType::DawSession);
  EXPECT_EQ(s.ledger.entries[0].daw_context->daw_name, "Reaper");
  EXPECT_TRUE(w.verifies(song));
}

TEST(CheckpointJob, KeepCopiesNoneFollowsTheSessionSettingOtherwiseTheRequest) {
  struct Case {
    bool store_blobs;
    std::optional<bool> keep;
    bool copies;
  };
  // Without a choice in the request the session's setting decides; a choice wins in both
  // directions. In the third case the session stores copies but the request says false, so the
  // location is local_only and no object exists.
  for (const Case& c : std::vector<Case>{{true, std::nullopt, true},
                                         {false, std::nullopt, false},
                                         {true, false, false},
                                         {false, true, true}}) {
    SCOPED_TRACE(std::to_string(c.store_blobs) + "/" +
                 (c.keep ? std::to_string(*c.keep) : std::string("none")));
    // A new world for each case, so a copy stored by an earlier one can't satisfy the check.
    TakeWorld w;
    const fs::path song = w.session("song", c.store_blobs);
    write_settled(song / "Song.rpp", "project");
    CheckpointRequest request;
    request.folder = song;
    request.keep_copies = c.keep;
    checkpoint_ok(request);
    const ProjectState s = w.load(song);
    ASSERT_EQ(s.ledger.entries.size(), 1u);
    const ContentReference& r = s.ledger.entries[0].content_refs.at(0);
    EXPECT_EQ(r.storage.location, c.copies ? "blob_store" : "local_only");
    EXPECT_EQ(fs::exists(s.paths.objects_dir / r.sha256_hash), c.copies);
  }
}

TEST(CheckpointJob, NothingToCaptureFailsOneConfirmedAudioFileIsEnough) {
  TakeWorld w;
  const fs::path song = w.session("song");
  CheckpointRequest request;
  request.folder = song;
  EXPECT_EQ(checkpoint_error(request), "no known DAW project files found in " + song.string());
  EXPECT_TRUE(w.load(song).ledger.entries.empty());

  write_settled(song / "mix.wav", "audio");
  request.extra_files = {song / "mix.wav"};
  EXPECT_EQ(checkpoint_ok(request).message, "Saved 1 file(s).");
  const LedgerEntry e = w.load(song).ledger.entries.at(0);
  ASSERT_EQ(e.content_refs.size(), 1u);
  EXPECT_EQ(e.content_refs[0].content_type, ContentType::AudioBounce);
  // The context is still recorded, but with no project file there is no DAW to name.
  ASSERT_TRUE(e.daw_context.has_value());
  EXPECT_FALSE(e.daw_context->daw_name.has_value());
}

TEST(CheckpointJob, AVanishedFileWarnsThenFailsTheTakeEarlierCopiesStay) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    TakeWorld w;
    const fs::path song = w.session("song");
    write_settled(song / "Song.rpp", "project");
    // Never created, so both the settle check and the capture fail on it.
    const fs::path gone = song / "gone.wav";
    CheckpointRequest request;
    request.folder = song;
    request.extra_files = {gone};
    request.keep_copies = keep;
    const std::string enoent = "No such file or directory (os error 2)";
    const std::string io = "I/O error at " + gone.string() + ": " + enoent;
    // The wording tells which step failed: storing a copy also does the reading when copies are
    // kept, otherwise the file is just hashed.
    EXPECT_EQ(checkpoint_error(request), (keep ? "failed to store a copy of " : "failed to hash ") +
                                             gone.string() + ": " + io);
    // The settle check comes first and only warns; it is the capture after it that ends the take.
    EXPECT_EQ(w.take_warnings(), "WARNING: failed to check whether " + gone.string() +
                                     " is still being written: " + io + "\n");
    const ProjectState s = w.load(song);
    EXPECT_TRUE(s.ledger.entries.empty());
    // The project file captured before the failure keeps its copy.
    EXPECT_EQ(fs::exists(s.paths.objects_dir / sha256_hex("project")), keep);
  }
}

TEST(CheckpointJob, AFileStillBeingWrittenIsWaitedForAndCapturedWhole) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  const fs::path file = song / "Song.rpp";
  // Not backdated, so the job finds a fresh file and has to wait.
  write_file(file, "start\n");
  std::atomic<bool> started{false};
  std::thread writer([&] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    const auto end = std::chrono::steady_clock::now() + 1s;
    started = true;
    while (std::chrono::steady_clock::now() < end) {
      // The flush makes the file grow on disk in every round instead of sitting in the stream's
      // buffer.
      out << std::string(4096, 'x') << std::flush;
      std::this_thread::sleep_for(10ms);
    }
  });
  while (!started) std::this_thread::sleep_for(1ms);
  CheckpointRequest request;
  request.folder = song;
  checkpoint_ok(request);
  // The file is final only after the join; read earlier, it could be shorter than what the take is
  // compared with.
  writer.join();

  const std::string whole = read_file_text(file);
  const ContentReference r = w.load(song).ledger.entries.at(0).content_refs.at(0);
  EXPECT_EQ(r.byte_size, whole.size());
  EXPECT_EQ(r.sha256_hash, sha256_hex(whole));
  // Reaching the wait's limit prints a warning, so empty text means the wait ended because the
  // file went quiet.
  EXPECT_EQ(w.take_warnings(), "");
}

TEST(CheckpointJob, SigningTheSameFileTwiceKeepsOneCopy) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  write_settled(song / "Song.rpp", "same bytes");
  CheckpointRequest request;
  request.folder = song;
  checkpoint_ok(request);
  checkpoint_ok(request);
  const ProjectState s = w.load(song);
  EXPECT_EQ(s.ledger.entries.size(), 2u);
  // Counts everything in the folder, so a leftover temporary would fail this as well as a second
  // copy. Equal bytes have equal hashes and share one name.
  EXPECT_EQ(std::distance(fs::directory_iterator(s.paths.objects_dir), fs::directory_iterator()),
            1);
  EXPECT_TRUE(w.verifies(song));
}

// A stored copy damaged since it was written (same size, other bytes) is not
// taken for the file's copy: the next take that keeps copies leaves the
// file's bytes under its fingerprint again.
TEST(CheckpointJob, ATakeReplacesADamagedStoredCopy) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  const std::string bytes(3 << 20, 'p');
  write_settled(song / "Song.rpp", bytes);
  CheckpointRequest request;
  request.folder = song;
  checkpoint_ok(request);
  const fs::path object = w.load(song).paths.objects_dir / sha256_hex(bytes);
  std::string damaged = bytes;
  // Changes the single byte at index 1,048,576 of 3,145,728. The size stays the same, so comparing
  // sizes can't reveal the damage.
  damaged[damaged.size() / 3] = 'q';
  write_file(object, damaged);

  checkpoint_ok(request);
  // Compared inside EXPECT_TRUE so that a failure doesn't print two strings of 3 MiB.
  EXPECT_TRUE(read_file_text(object) == bytes) << "the damaged copy was kept";
  EXPECT_EQ(w.load(song).ledger.entries.at(1).content_refs.at(0).sha256_hash, sha256_hex(bytes));
}

TEST(CheckpointJob, PassingAStorageMilestonePrintsTheNoteAndRecordsIt) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  write_settled(song / "Song.rpp", "project");
  const ProjectState before = w.load(song);
  // A sparse stand-in for 10 GiB of earlier copies.
  fs::create_directories(before.paths.objects_dir);
  const fs::path big = before.paths.objects_dir / std::string(64, 'a');
  { std::ofstream(big, std::ios::binary).put('\0'); }
  // Extends the one-byte file to 10,737,418,240 bytes without writing them. The ull suffix is
  // needed because the shift would overflow a 32-bit int.
  fs::resize_file(big, 10ull << 30);

  CheckpointRequest request;
  request.folder = song;
  checkpoint_ok(request);
  EXPECT_EQ(w.take_output(),
            "NOTE: this project's saved-file storage has passed 10 GB. Open Storage & retention "
            "on the session page to review or adjust what's kept.\n");
  EXPECT_EQ(w.load(song).config.retention_policy.last_notified_milestone_gb, 10u);

  // A take without copies never announces.
  request.keep_copies = false;
  fs::resize_file(big, 20ull << 30);
  checkpoint_ok(request);
  // Reading the output earlier emptied it, so this covers the second take alone.
  EXPECT_EQ(w.take_output(), "");
}

TEST(CheckpointJob, KeyProblemsEndTheTakeBeforeAnythingIsRead) {
  TakeWorld w;
  const fs::path song = w.session("song", true);
  write_settled(song / "Song.rpp", "project");
  const std::string id = w.load(song).manifest.contributors.at(0).contributor_id;
  CheckpointRequest request;
  request.folder = song;

  // Replaces the contributor's stored key with text that can't be decoded, which must be reported
  // differently from a key that is absent.
  w.keys.put_raw(kCredentialService, id, "not base64!");
  EXPECT_EQ(checkpoint_error(request).rfind("invalid base64 in private key: ", 0), 0u);

  ASSERT_TRUE(delete_private_key(id).ok());
  EXPECT_EQ(checkpoint_error(request), no_signing_key_message(1));
  const ProjectState s = w.load(song);
  EXPECT_TRUE(s.ledger.entries.empty());
  // Neither failed take stored the project file, which shows the key is checked before files are
  // captured.
  EXPECT_FALSE(fs::exists(s.paths.objects_dir / sha256_hex("project")));
}

// ---- the settle wait ----

constexpr SettleTiming kQuick{2s, 20ms, 300ms};

// With kQuick, a file aged 2 s or more counts as settled, looks are 20 ms apart and the wait gives
// up after 300 ms. The elapsed time shows which way a call went.
TEST(WaitUntilSettled, OldFilesAreNotWatchedNewOrFutureOnesUntilTwoLooksAgree) {
  TakeWorld w;
  const fs::path f = w.dir() / "f.wav";
  write_file(f, "x");
  struct Case {
    std::chrono::seconds age;
    bool watched;
  };
  // Exactly 2 s is old enough; younger, or in the future, is watched.
  for (const Case& c : std::vector<Case>{{2s, false}, {60s, false}, {1s, true}, {-30s, true}}) {
    SCOPED_TRACE(c.age.count());
    set_age(f, c.age);
    const auto start = std::chrono::steady_clock::now();
    wait_until_settled(f, kQuick);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.watched) {
      EXPECT_GE(took, 40ms);  // two polls
      // Ending before the limit means two looks agreed, not that the wait ran out.
      EXPECT_LT(took, 300ms);
    } else {
      // Shorter than one poll interval, so the call returned without sleeping.
      EXPECT_LT(took, 20ms);
    }
  }
  EXPECT_EQ(w.take_warnings(), "");
}

TEST(WaitUntilSettled, AFileThatKeepsChangingIsTakenAtTheLimitWithAWarning) {
  TakeWorld w;
  const fs::path f = w.dir() / "f.wav";
  write_file(f, "x");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream out(f, std::ios::binary | std::ios::app);
    while (!stop) {
      out << 'y' << std::flush;
      // Writes come about four to each 20 ms poll, so successive looks keep finding a different
      // file.
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  wait_until_settled(f, kQuick);
  const auto took = std::chrono::steady_clock::now() - start;
  // Must be set before the join, or the writer would loop forever and the join never return.
  stop = true;
  writer.join();
  EXPECT_GE(took, kQuick.limit);
  EXPECT_EQ(w.take_warnings(),
            "WARNING: " + f.string() +
                " was still changing when checkpointed (may have been captured mid-write); if "
                "this checkpoint looks wrong, check the file and checkpoint again\n");
}

// ---- local paths ----

TEST(RelativeLocalPath, InsideTheFolderRelativeOutsideAsGiven) {
  TakeWorld w;
  const fs::path song = w.dir() / "song";
  fs::create_directories(song / "sub" / "deeper");
  // Shares the prefix "song" with the session folder, which would fool a plain comparison of
  // strings.
  fs::create_directories(w.dir() / "songbook");
  write_file(song / "a.wav", "");
  write_file(song / "sub" / "deeper" / "b.wav", "");
  write_file(w.dir() / "songbook" / "c.wav", "");
  fs::create_directory_symlink(song, w.dir() / "link");
  // Another byte that UTF-8 never uses; the expected path carries U+FFFD (ef bf bd) instead.
  write_file(song / "n\xfe.wav", "");

  struct Case {
    fs::path folder;
    fs::path file;
    std::string expected;
  };
  const std::vector<Case> cases{
      {song, song / "a.wav", "a.wav"},
      {song, song / "sub" / "deeper" / "b.wav", "sub/deeper/b.wav"},
      // A sibling whose name starts like the folder's is not inside it.
      {song, w.dir() / "songbook" / "c.wav", (w.dir() / "songbook" / "c.wav").string()},
      // Resolved first: a link to the folder, and a folder given with "..".
      {w.dir() / "link", song / "a.wav", "a.wav"},
      {song / "sub" / "..", w.dir() / "link" / "sub" / "deeper" / "b.wav", "sub/deeper/b.wav"},
      // A file that can't be resolved is compared as given.
      {song, song / "missing.wav", "missing.wav"},
      {song, w.dir() / "nowhere" / "x.wav", (w.dir() / "nowhere" / "x.wav").string()},
      {song, song / "n\xfe.wav", "n\xef\xbf\xbd.wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_local_path(c.folder, c.file), c.expected) << c.folder << " " << c.file;
  }
}

}  // namespace
}  // namespace kestrove::gui::jobtest
