/*
 * Runs the backup, restore and key check jobs without a window, each in a throwaway TakeWorld
 * whose credential store is a fake that counts its calls. A test makes a session, hands folder,
 * file and passphrase to a job through the small wrappers, then compares the result with what is
 * left on disk, in the manifest and in the store. Restore tests need a backup made while the key
 * was still stored, so RestoreWorld makes its backups first and the tests delete the key
 * afterwards. Failure tests check the exact error text and also that nothing was changed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/key_backup.h"
#include "core/key_backup_crypto.h"
#include "core/key_store.h"
#include "core/manifest.h"
#include "core/time.h"
#include "jobs/key_backup_job.h"
#include "jobs/key_restore_jobs.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

constexpr std::string_view kPassphrase = "correct horse battery staple";

KeyFileRequest key_request(const fs::path& folder, const fs::path& file,
                           std::string_view passphrase = kPassphrase) {
  return KeyFileRequest{folder, file, SecretBuffer(passphrase)};
}

JobResult backup(const fs::path& folder, const fs::path& file,
                 std::string_view passphrase = kPassphrase) {
  return run_job(run_export_key_backup_job, key_request(folder, file, passphrase));
}

JobResult restore(const fs::path& folder, const fs::path& file,
                  std::string_view passphrase = kPassphrase) {
  return run_job(run_restore_key_job, key_request(folder, file, passphrase));
}

// Returns a value, so it can't use ASSERT. On a parse failure it records the failure and hands
// back an empty backup, and the caller's own comparisons then run on blank fields.
KeyBackupFile read_backup(const fs::path& file) {
  auto parsed = parse_key_backup_file(read_file_text(file));
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? parsed.value() : KeyBackupFile{};
}

// Finds temporary files by the ".tmp-" in their names. It looks only directly inside the folder,
// so callers must pass the one the backup was written to, which has to exist.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.find(".tmp-") != std::string::npos) names.push_back(n);
  }
  return names;
}

TEST(KeyBackupJob, WritesEveryFieldPrivatelyAndRecordsTheDate) {
  TakeWorld w;
  const fs::path song = w.session("song");
  // A session without a title writes the empty text.
  ProjectState s = w.load(song);
  // The title is removed on disk as well as in this copy, because the job loads the session from
  // its folder. The reference taken below points into this copy, so it keeps the values from
  // before the backup.
  s.manifest.title.reset();
  ASSERT_TRUE(write_manifest(s.paths.manifest_file, s.manifest).ok());
  const Contributor& me = s.manifest.contributors.at(0);
  const std::string key = w.stored_key(me.contributor_id).value();

  // Neither "not" nor "yet" exists, so the job has to create both parent folders itself.
  const fs::path file = w.dir() / "not" / "yet" / "song-key-backup.json";
  const JobResult r = backup(song, file);
  EXPECT_EQ(success<JobResult::KeyBackupSaved>(r).value(), file);

  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_file_text(file);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // fixes the order and indentation of the first two fields.
  EXPECT_EQ(text.rfind("{\n  \"format\": \"kestrove-key-backup\",\n  \"version\": 1,", 0), 0u);
  EXPECT_NE(text.back(), '\n');

  const KeyBackupFile b = read_backup(file);
  EXPECT_EQ(b.work_id, s.manifest.work_id);
  EXPECT_EQ(b.project_title, "");
  EXPECT_EQ(b.contributor_id, me.contributor_id);
  EXPECT_EQ(b.display_name, "Ada");
  EXPECT_EQ(b.public_key, me.public_key);
  EXPECT_EQ(b.key_created_at, me.key_created_at);
  EXPECT_TRUE(parse_rfc3339(b.backed_up_at).has_value());
  // The salt is compared with itself because it differs on each run. This line therefore checks
  // the other parameters, and the next one checks only the salt's length.
  EXPECT_EQ(b.kdf, (KdfParams{"argon2id", b.kdf.salt, 19456, 2, 1}));
  EXPECT_EQ(b.kdf.salt.size(), 24u);
  EXPECT_EQ(b.nonce.size(), 32u);
  EXPECT_EQ(b.ciphertext.size(), 80u);

  auto opened = decrypt_key_backup(b, kPassphrase);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->equals(key));
  // The associated data binds the file to its contributor and session.
  KeyBackupFile moved = b;
  moved.work_id = "00000000-0000-4000-8000-000000000000";
  EXPECT_FALSE(decrypt_key_backup(moved, kPassphrase).ok());

  const ProjectState after = w.load(song);
  const auto& recorded = after.manifest.contributors.at(0).key_backed_up_at;
  ASSERT_TRUE(recorded.has_value());
  EXPECT_TRUE(parse_rfc3339(*recorded).has_value());
  // Recording the date rewrites the manifest. The missing title must stay missing there, though
  // the backup file holds it as an empty text.
  EXPECT_FALSE(after.manifest.title.has_value());
  EXPECT_TRUE(leftovers(file.parent_path()).empty());

  // A second backup replaces the file with fresh salt and nonce; it opens too.
  EXPECT_TRUE(success<JobResult::KeyBackupSaved>(backup(song, file)).ok());
  const KeyBackupFile b2 = read_backup(file);
  EXPECT_NE(b2.kdf.salt, b.kdf.salt);
  EXPECT_NE(b2.nonce, b.nonce);
  EXPECT_NE(b2.ciphertext, b.ciphertext);
  ASSERT_TRUE(decrypt_key_backup(b2, kPassphrase).ok());
  EXPECT_EQ(w.take_warnings(), "");
}

TEST(KeyBackupJob, AnInterruptedWriteLeavesTheOldFileAsItWas) {
  TakeWorld w;
  const fs::path song = w.session("song");
  const fs::path file = w.dir() / "song-key-backup.json";
  write_file(file, "the old backup");

  // Writes beyond 200 bytes fail with EFBIG: the new file is cut off midway.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return EFBIG, so the job can report it.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // privileges.
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so only the job runs under it. The result is checked
  // after both settings are restored.
  const JobResult r = backup(song, file);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(error_text(r), "failed to write " + file.string() + ": File too large (os error 27)");
  EXPECT_EQ(read_file_text(file), "the old backup");
  EXPECT_TRUE(leftovers(w.dir()).empty());
  // The date may be recorded only once the file is written in full, or the session would claim a
  // backup that doesn't exist.
  EXPECT_FALSE(w.load(song).manifest.contributors.at(0).key_backed_up_at.has_value());
}

TEST(KeyBackupJob, ABackupNameAsLongAsTheFileSystemAllows) {
  TakeWorld w;
  const fs::path song = w.session("song");
  // 255 bytes, the most a name can hold: the temporary file beside it must
  // not need more.
  const std::string name = std::string(255 - 16, 'k') + "-key-backup.json";
  // The ending is 16 characters long, so 239 letters plus 16 make 255.
  ASSERT_EQ(name.size(), 255u);
  const fs::path file = w.dir() / name;
  EXPECT_EQ(success<JobResult::KeyBackupSaved>(backup(song, file)).value(), file);
  EXPECT_TRUE(decrypt_key_backup(read_backup(file), kPassphrase).ok());
  EXPECT_TRUE(leftovers(w.dir()).empty());
}

TEST(KeyBackupJob, FailuresBeforeWriting) {
  TakeWorld w;
  const fs::path song = w.session("song");
  write_file(w.dir() / "plain", "a file, not a folder");
  EXPECT_EQ(error_text(backup(song, w.dir() / "plain" / "backup.json")),
            "failed to create " + (w.dir() / "plain").string() + ": Not a directory (os error 20)");

  const std::string id = w.load(song).manifest.contributors.at(0).contributor_id;
  // The manifest still lists the contributor, and only the stored key is gone. The job must notice
  // this before it creates the file.
  ASSERT_TRUE(delete_private_key(id).ok());
  const fs::path file = w.dir() / "backup.json";
  EXPECT_EQ(error_text(backup(song, file)), no_signing_key_message(1));
  EXPECT_FALSE(fs::exists(file));
}

// ---- restore ----

struct RestoreWorld {
  TakeWorld w;
  fs::path song, other;
  fs::path song_backup, other_backup;
  std::string id;   // the song's contributor
  std::string key;  // and its key text

  // Both backups are made while the keys are still stored, and with the same passphrase. The
  // checks are EXPECT because ASSERT can't be used in a constructor.
  RestoreWorld() {
    song = w.session("song");
    other = w.session("other");
    song_backup = w.dir() / "song-key-backup.json";
    other_backup = w.dir() / "other-key-backup.json";
    EXPECT_TRUE(success<JobResult::KeyBackupSaved>(backup(song, song_backup)).ok());
    EXPECT_TRUE(success<JobResult::KeyBackupSaved>(backup(other, other_backup)).ok());
    id = w.load(song).manifest.contributors.at(0).contributor_id;
    key = w.stored_key(id).value();
  }
};

TEST(RestoreKeyJob, PutsTheKeyBackOnceThenFindsItPresent) {
  RestoreWorld rw;
  ASSERT_TRUE(delete_private_key(rw.id).ok());
  // Both outcomes are successes: false means the key was put back now, true that it was already
  // there.
  EXPECT_EQ(success<JobResult::KeyRestored>(restore(rw.song, rw.song_backup)).value(), false);
  EXPECT_EQ(rw.w.stored_key(rw.id), rw.key);
  // Counted after the first restore, so the second one must add no write at all, not even of the
  // same key.
  const int writes = rw.w.keys.calls(FakeCredentialStore::Op::Write);
  EXPECT_EQ(success<JobResult::KeyRestored>(restore(rw.song, rw.song_backup)).value(), true);
  EXPECT_EQ(rw.w.keys.calls(FakeCredentialStore::Op::Write), writes);
}

TEST(RestoreKeyJob, RefusalsStoreNothing) {
  struct Case {
    std::string name;
    std::function<fs::path(RestoreWorld&)> prepare;  // returns the file to restore
    std::string passphrase;
    std::function<std::string(RestoreWorld&, const fs::path&)> error;
    bool key_left_in_store;  // else the song's key was deleted first
  };
  const std::vector<Case> cases{
      {"wrong passphrase", [](RestoreWorld& rw) { return rw.song_backup; }, "not the passphrase",
       [](RestoreWorld&, const fs::path&) {
         // Said without the key-material prefix, which tells the user nothing.
         return std::string(
             "couldn't open this backup \u2014 wrong passphrase, or the file is corrupted");
       },
       false},
      {"another session's backup", [](RestoreWorld& rw) { return rw.other_backup; },
       std::string(kPassphrase),
       [](RestoreWorld& rw, const fs::path&) {
         // Both backups open with the same passphrase, so the differing work_id is the only ground
         // for refusing this one.
         return "this backup is for a different project (work_id " +
                rw.w.load(rw.other).manifest.work_id + "), not " + rw.song.string() + " (work_id " +
                rw.w.load(rw.song).manifest.work_id +
                ") \u2014 run restore-key from inside the project folder this backup was made "
                "for";
       },
       false},
      {"a different key already stored",
       [](RestoreWorld& rw) {
         rw.w.keys.put_raw(kCredentialService, rw.id,
                           "c29tZSBvdGhlciBrZXkgdGV4dCwgMzIgYnl0ZXMhIQ==");
         return rw.song_backup;
       },
       std::string(kPassphrase),
       [](RestoreWorld& rw, const fs::path&) {
         return "OS secure storage already has a *different* key stored for contributor " + rw.id +
                " \u2014 this should never happen (each contributor_id is only ever assigned one "
                "key), so refusing to overwrite it. If this key is known to be wrong, remove it "
                "from OS secure storage manually first.";
       },
       true},
      {"a truncated file",
       [](RestoreWorld& rw) {
         const std::string text = read_file_text(rw.song_backup);
         const fs::path cut = rw.w.dir() / "cut.json";
         // Half of the text leaves the JSON object unclosed. The parser's own wording follows the
         // prefix and isn't compared.
         write_file(cut, text.substr(0, text.size() / 2));
         return cut;
       },
       std::string(kPassphrase),
       [](RestoreWorld&, const fs::path& f) {
         return f.string() + " is not a valid key backup file: ";  // a prefix
       },
       false},
      {"a 2 MiB file",
       [](RestoreWorld& rw) {
         const fs::path big = rw.w.dir() / "big.json";
         // Leading spaces are legal JSON and a whole valid backup follows the 2,097,152 of them,
         // so only the size limit can refuse this file.
         write_file(big, std::string(2 << 20, ' ') + read_file_text(rw.song_backup));
         return big;
       },
       std::string(kPassphrase),
       [](RestoreWorld&, const fs::path& f) {
         return f.string() + " is not a valid key backup file: the file is larger than 1 MiB";
       },
       false},
      {"a folder",
       [](RestoreWorld& rw) {
         fs::create_directory(rw.w.dir() / "folder.json");
         return rw.w.dir() / "folder.json";
       },
       std::string(kPassphrase),
       [](RestoreWorld&, const fs::path& f) {
         return "failed to read " + f.string() + ": Is a directory (os error 21)";
       },
       false},
      {"a FIFO",
       [](RestoreWorld& rw) {
         const fs::path fifo = rw.w.dir() / "fifo.json";
         // Nothing ever opens the other end, so an ordinary blocking open for reading would hang
         // the test. The job has to refuse the FIFO without waiting for a writer.
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       std::string(kPassphrase),
       [](RestoreWorld&, const fs::path& f) {
         return "failed to read " + f.string() + ": not a regular file";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, so a key deleted or replaced in one can't affect the next.
    RestoreWorld rw;
    if (!c.key_left_in_store) {
      ASSERT_TRUE(delete_private_key(rw.id).ok());
    }
    const fs::path file = c.prepare(rw);
    // Taken after the deletion and after prepare, so a key planted by the case counts as the state
    // to preserve.
    const std::optional<std::string> stored_before = rw.w.stored_key(rw.id);
    const int writes = rw.w.keys.calls(FakeCredentialStore::Op::Write);
    const std::string error = error_text(restore(rw.song, file, c.passphrase));
    const std::string expected = c.error(rw, file);
    // An expected text ending in ": " is compared as a prefix only; the others must match in full.
    if (expected.ends_with(": ")) {
      EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, expected);
    }
    // The count also catches what the stored value can't show, such as rewriting the same key or
    // writing one and removing it again.
    EXPECT_EQ(rw.w.keys.calls(FakeCredentialStore::Op::Write), writes);
    EXPECT_EQ(rw.w.stored_key(rw.id), stored_before);
  }
}

// ---- key check ----

TEST(KeyCheckJob, PresentWhenAnyRecordedContributorsKeyCanBeRead) {
  TakeWorld w;
  Contributor older{"c-older", "Ada", "", "", std::nullopt, std::nullopt};
  Contributor newer{"c-newer", "Ada", "", "", std::nullopt, std::nullopt};
  ASSERT_TRUE(store_private_key("c-older", "any text counts").ok());

  struct Case {
    std::vector<Contributor> contributors;
    bool present;
  };
  // Only c-older has a key. The first list is therefore present even though c-newer has none, the
  // second is not, and an empty list counts as absent.
  for (const Case& c : std::vector<Case>{{{older, newer}, true}, {{newer}, false}, {{}, false}}) {
    WorkManifest m;
    m.contributors = c.contributors;
    auto [tx, rx] = KeyCheckChannel::make();
    run_key_check_job(std::move(tx), m);
    // The job runs on this thread and has sent its answer by the time it returns, so a receive
    // that doesn't wait is enough.
    EXPECT_EQ(rx.try_receive(), (KeyCheckAnswer{c.present, std::nullopt})) << c.contributors.size();
  }

  // A check whose receiver was replaced sends into nothing and ends quietly.
  auto [tx, rx] = KeyCheckChannel::make();
  { auto dropped = std::move(rx); }
  run_key_check_job(std::move(tx), WorkManifest{});
}

}  // namespace
}  // namespace kestrove::gui::jobtest
