/*
 * Checks when check_storage_milestone announces that saved files have grown past a threshold. The
 * fixture writes a config and fills the objects folder with files of chosen sizes; run then
 * captures both output streams, and on_disk shows what was recorded. Most of the cases turn on the
 * difference between the config the caller loaded and the one now on disk.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/blob_store.h"
#include "core/store_file.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Thresholds are counted in binary units, 1073741824 bytes each, although the notice prints "GB".
constexpr std::uint64_t GiB = 1ull << 30;

std::string note(int gb) {
  return "NOTE: this project's saved-file storage has passed " + std::to_string(gb) +
         " GB. Open Storage & retention on the session page to review or adjust what's kept.\n";
}

// A session store whose objects folder holds sparse files of the given sizes.
class StorageMilestoneTest : public ::testing::Test {
 protected:
  // The paths are filled in by hand, so these tests do not depend on KESTROVE_HOME. The ledger
  // file itself is not created, only its path is set.
  void SetUp() override {
    paths_.store_dir = t_ / "projects" / "w";
    paths_.config_file = paths_.store_dir / "config.json";
    paths_.ledger_file = paths_.store_dir / "ledger.jsonl";
    paths_.objects_dir = paths_.store_dir / "objects";
    fs::create_directories(paths_.objects_dir);
    config_ = default_project_config();
    config_.retention_policy.store_blobs = true;
    ASSERT_TRUE(write_project_config(paths_.config_file, config_).ok());
  }

  // resize_file extends the empty file without writing data, which keeps sizes of many gigabytes
  // practical on a file system with sparse files.
  void store_bytes(const std::string& name, std::uint64_t size) {
    write_text(paths_.objects_dir / name, "");
    fs::resize_file(paths_.objects_dir / name, size);
  }

  ProjectConfig on_disk() {
    return deserialize_project_config(read_text(paths_.config_file), paths_.config_file).value();
  }

  // The loaded config is a parameter so that a test can pass a copy older than the file on disk.
  std::pair<std::string, std::string> run(const ProjectConfig& loaded) {
    std::ostringstream out, err;
    check_storage_milestone(paths_, loaded, out, err);
    return {out.str(), err.str()};
  }

  TempDir t_;
  ProjectPaths paths_;
  ProjectConfig config_;
};

TEST_F(StorageMilestoneTest, ExactlyTenGibAnnouncesOnceAndRecordsIt) {
  // 10 GiB is 10737418240 bytes, so this object leaves the total at 10737418235. The temporary
  // file would carry it past the threshold if it counted; the five-byte object added later lands
  // exactly on it.
  store_bytes(std::string(64, 'a'), 10 * GiB - 5);
  store_bytes(".tmp-0b6f5c0e-3f4a-4c1e-9a57-2f1d8e7c6b5a", 1 * GiB);  // not counted
  const std::string before = read_text(paths_.config_file);
  EXPECT_EQ(run(config_), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(read_text(paths_.config_file), before);  // one byte short: nothing

  store_bytes(std::string(64, 'b'), 5);
  EXPECT_EQ(run(config_), std::make_pair(note(10), std::string()));
  EXPECT_EQ(on_disk().retention_policy.last_notified_milestone_gb, 10u);
  // The caller's copy is stale, but the fresh one decides: no second note.
  EXPECT_EQ(run(config_), std::make_pair(std::string(), std::string()));
}

TEST_F(StorageMilestoneTest, OnlyTheLargestPassedMilestoneIsAnnouncedThenNothing) {
  config_.retention_policy.storage_milestones_gb = {10, 20};
  ASSERT_TRUE(write_project_config(paths_.config_file, config_).ok());
  store_bytes(std::string(64, 'a'), 25 * GiB);
  EXPECT_EQ(run(config_).first, note(20));
  EXPECT_EQ(on_disk().retention_policy.last_notified_milestone_gb, 20u);
  // This run gets the recorded config, where 20 is already noted. The skipped milestone of 10 must
  // not surface afterwards.
  EXPECT_EQ(run(on_disk()).first, "");
}

TEST_F(StorageMilestoneTest, RecordingChangesOnlyTheMilestoneOfTheFreshConfig) {
  store_bytes(std::string(64, 'a'), 45 * GiB);
  // Another job recorded a verification after this take loaded its copy.
  ProjectConfig newer = config_;
  newer.verification_history.last_verified_at = "2026-12-17T20:00:00+00:00";
  newer.verification_history.last_verified_ok = true;
  newer.evidence_pack_builds = {"2026-12-17T20:01:00+00:00"};
  ASSERT_TRUE(write_project_config(paths_.config_file, newer).ok());

  // config_ lacks the verification and pack build saved above. Writing it back whole would erase
  // them, so the comparison below covers the complete config, not just the milestone.
  EXPECT_EQ(run(config_).first, note(40));
  ProjectConfig expected = newer;
  expected.retention_policy.last_notified_milestone_gb = 40;
  EXPECT_EQ(on_disk(), expected);
}

TEST_F(StorageMilestoneTest, UnreadableConfigAnnouncesWithAWarningAndAgainNextTime) {
  store_bytes(std::string(64, 'a'), 10 * GiB);
  fs::remove(paths_.config_file);
  // A folder in place of the config file makes reading it as a file fail. Nothing can be recorded,
  // so the second pass must announce again.
  fs::create_directory(paths_.config_file);
  for (int take = 0; take < 2; ++take) {
    auto [out, err] = run(config_);
    EXPECT_EQ(out, note(10));
    EXPECT_TRUE(
        err.starts_with("WARNING: failed to record the storage milestone notice: I/O error at " +
                        paths_.config_file.string()))
        << err;
    EXPECT_TRUE(err.ends_with("\n"));
  }
}

TEST_F(StorageMilestoneTest, MissingObjectsFolderSaysNothingAndWritesNothing) {
  fs::remove_all(paths_.objects_dir);
  const std::string before = read_text(paths_.config_file);
  EXPECT_EQ(run(config_), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(read_text(paths_.config_file), before);
}

TEST_F(StorageMilestoneTest, LockFailureAnnouncesFromTheLoadedCopyWithAWarning) {
  store_bytes(std::string(64, 'a'), 20 * GiB);
  // The parent folder "gone" does not exist, so the lock for this ledger cannot be taken. The
  // config stays readable, which lets the last check show that no milestone was recorded without
  // the lock.
  paths_.ledger_file = t_ / "gone" / "ledger.jsonl";
  auto [out, err] = run(config_);
  EXPECT_EQ(out, note(20));
  EXPECT_TRUE(err.starts_with(
      "WARNING: failed to record the storage milestone notice: failed to acquire the ledger lock "
      "for " +
      paths_.ledger_file.string()))
      << err;
  EXPECT_EQ(on_disk().retention_policy.last_notified_milestone_gb, std::nullopt);
}

}  // namespace
}  // namespace kestrove
