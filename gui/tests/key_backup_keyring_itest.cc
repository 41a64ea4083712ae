// Backing up and restoring a session's key through a real gnome-keyring.
// Runs only in the private keyring of scripts/test-env (QC_TEST_KEYRING).

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/key_store.h"
#include "jobs/key_backup_job.h"
#include "jobs/key_restore_jobs.h"
#include "take_world.h"

namespace kestrove::gui::jobtest {
namespace {

bool key_present(const WorkManifest& manifest) {
  auto [tx, rx] = KeyCheckChannel::make();
  run_key_check_job(std::move(tx), manifest);
  return rx.try_receive().value_or(KeyCheckAnswer{}).present;
}

TEST(KeyBackupWithKeyring, RoundTripPutsTheSameKeyBack) {
  if (std::getenv("QC_TEST_KEYRING") == nullptr) {
    GTEST_SKIP() << "needs the private keyring of scripts/test-env (QC_TEST_KEYRING)";
  }
  TakeWorld w(/*in_memory_keys=*/false);
  const fs::path song = w.session("song");
  const WorkManifest manifest = w.load(song).manifest;
  const std::string id = manifest.contributors.at(0).contributor_id;
  // The key leaves the keyring at the end whatever happens.
  struct Cleanup {
    std::string id;
    ~Cleanup() { (void)delete_private_key(id); }
  } cleanup{id};

  auto original = load_private_key(id);
  ASSERT_TRUE(original.ok()) << original.error().display();
  const fs::path file = w.dir() / "song-key-backup.json";
  const auto saved = run_job(run_export_key_backup_job,
                             KeyFileRequest{song, file, SecretBuffer("a long passphrase")});
  ASSERT_TRUE(success<JobResult::KeyBackupSaved>(saved).ok());

  ASSERT_TRUE(delete_private_key(id).ok());
  EXPECT_FALSE(key_present(manifest));

  const auto restored =
      run_job(run_restore_key_job, KeyFileRequest{song, file, SecretBuffer("a long passphrase")});
  EXPECT_EQ(success<JobResult::KeyRestored>(restored).value(), false);
  EXPECT_TRUE(key_present(manifest));
  auto back = load_private_key(id);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->equals(original->view()));

  const auto again =
      run_job(run_restore_key_job, KeyFileRequest{song, file, SecretBuffer("a long passphrase")});
  EXPECT_EQ(success<JobResult::KeyRestored>(again).value(), true);
}

}  // namespace
}  // namespace kestrove::gui::jobtest
