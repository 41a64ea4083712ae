/*
 * Builds a session on disk by hand and checks what load_project_state makes of it, whole or
 * damaged. Loading goes from the folder's pointer file to the work_id, from there to the folder
 * under the store root, and then to the manifest, config and ledger in it. Most tests break one
 * link of that chain and compare the resulting message. The store root comes from KESTROVE_HOME
 * unless the caller passes one.
 */
#include "core/project_state.h"

#include <gtest/gtest.h>

#include "core/pointer_file.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Serves both as the pointer's content and as the name of the store folder, so the two must match
// for a load to succeed.
constexpr const char* kWorkId = "0b6f5c0e-3f4a-4c1e-9a57-2f1d8e7c6b5a";

class LoadProjectStateTest : public ::testing::Test {
 protected:
  // Writes the files one by one instead of calling init_project, so a test can spoil a single one.
  // If an ASSERT fails here, the test body is not run.
  void SetUp() override {
    folder_ = t_ / "song";
    store_dir_ = t_ / "store" / "projects" / kWorkId;
    fs::create_directories(folder_);
    fs::create_directories(store_dir_ / "objects");
    ASSERT_TRUE(write_pointer_file(folder_ / ".kestrove", kWorkId).ok());
    manifest_.schema_version = "0.2";
    manifest_.work_id = kWorkId;
    manifest_.title = "Demo";
    manifest_.created_at = "2026-12-17T20:00:00+00:00";
    ASSERT_TRUE(write_manifest(store_dir_ / "manifest.json", manifest_).ok());
    config_ = default_project_config();
    ASSERT_TRUE(write_project_config(store_dir_ / "config.json", config_).ok());
    write_text(store_dir_ / "ledger.jsonl", "");
  }

  // Reads folder_ at the time of the call, so a test can point it elsewhere first. An unexpected
  // success gives an empty string, which then fails the caller's comparison as well, without
  // touching error().
  std::string load_error() {
    auto s = load_project_state(folder_);
    EXPECT_FALSE(s.ok());
    return s.ok() ? "" : s.error().display();
  }

  // Declared before home_, whose initialiser needs the path.
  TempDir t_;
  ScopedEnv home_{"KESTROVE_HOME", (t_ / "store").string()};
  fs::path folder_, store_dir_;
  WorkManifest manifest_;
  ProjectConfig config_;
};

TEST_F(LoadProjectStateTest, LoadsEveryPartOfTheSession) {
  // The hash and signature are mere letters, and the load accepts them: it parses entries but does
  // not verify them.
  LedgerEntry e;
  e.entry_id = "e";
  e.contributor_id = "c";
  e.timestamp_local = "t";
  e.entry_hash = "h";
  e.signature = "s";
  // A last line cut off in the middle and without a newline, as an interrupted write would leave
  // it. It has to come back as the incomplete tail and not as a parse error.
  const std::string partial = R"({"entry_id":)";
  write_text(store_dir_ / "ledger.jsonl", serialize_ledger_entry(e) + "\n" + partial);

  auto s = load_project_state(folder_);
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->paths, project_paths(folder_, kWorkId).value());
  EXPECT_EQ(s->paths.store_dir, store_dir_);
  EXPECT_EQ(s->manifest, manifest_);
  EXPECT_EQ(s->config, config_);
  ASSERT_EQ(s->ledger.entries.size(), 1u);
  EXPECT_EQ(s->ledger.entries[0], e);
  ASSERT_TRUE(s->ledger.incomplete_tail);
  EXPECT_EQ(s->ledger.incomplete_tail->raw_line, partial);

  // A job that only appends reads no entry, but the same tail.
  auto tail_only = load_project_state(folder_, LedgerLoad::TailOnly);
  ASSERT_TRUE(tail_only.ok()) << tail_only.error().display();
  EXPECT_EQ(tail_only->manifest, manifest_);
  EXPECT_EQ(tail_only->config, config_);
  EXPECT_TRUE(tail_only->ledger.entries.empty());
  // The tail must be the same in both modes, although this one returns no entries.
  EXPECT_EQ(tail_only->ledger.incomplete_tail, s->ledger.incomplete_tail);
}

TEST_F(LoadProjectStateTest, MissingLedgerAndPartialConfigTakeDefaults) {
  // A missing ledger is read as one without entries, while a missing manifest or config is not
  // forgiven in that way.
  fs::remove(store_dir_ / "ledger.jsonl");
  // Gives checkpoint_policy alone; the parts left out must take the defaults compared below.
  write_text(store_dir_ / "config.json",
             R"({"checkpoint_policy": {"mode": "manual", "event_triggers": []}})");
  auto s = load_project_state(folder_);
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_TRUE(s->ledger.entries.empty());
  EXPECT_EQ(s->config.retention_policy, RetentionPolicy{});
  EXPECT_EQ(s->config.verification_history, VerificationHistory{});
  EXPECT_TRUE(s->config.evidence_pack_builds.empty());
}

TEST_F(LoadProjectStateTest, FolderWithoutARegularPointerFileIsNotAProject) {
  const auto expected = [](const fs::path& f) {
    return f.string() + " is not a kestrove project (open this folder with New session first)";
  };
  fs::remove(folder_ / ".kestrove");
  EXPECT_EQ(load_error(), expected(folder_));
  // The name exists again but as a directory, which must not count as a pointer.
  fs::create_directory(folder_ / ".kestrove");
  EXPECT_EQ(load_error(), expected(folder_));
  // A folder that does not exist gets the same message, not an I/O error.
  folder_ = t_ / "nowhere";
  EXPECT_EQ(load_error(), expected(folder_));
}

TEST_F(LoadProjectStateTest, MissingStoreFolderIsExplained) {
  // The pointer file stays intact, so the loader knows the work_id and can name the folder it
  // expected.
  fs::remove_all(store_dir_);
  EXPECT_EQ(load_error(),
            (folder_ / ".kestrove").string() + " points to kestrove history at " +
                store_dir_.string() + " (work_id " + kWorkId +
                "), but that central directory doesn't exist. This usually means ~/.kestrove was "
                "moved, deleted, or wasn't restored along with this project folder from a backup. "
                "If you have an evidence pack of this project, check it with the steps in its "
                "verify.txt.");
}

TEST_F(LoadProjectStateTest, PointerWithAPathForWorkIdIsRefused) {
  // Joined to the projects folder unchecked, this id would climb two levels, from store/projects
  // to the directory above the store, and land in a sibling named elsewhere. The id must therefore
  // be refused before it is used as a path.
  write_text(folder_ / ".kestrove",
             R"({"schema_version": "0.2", "work_id": "../../elsewhere", "warning": "w"})");
  EXPECT_NE(load_error().find("invalid work_id"), std::string::npos);
}

TEST_F(LoadProjectStateTest, FileErrorsNameTheFileInTheirContext) {
  const fs::path m = store_dir_ / "manifest.json", c = store_dir_ / "config.json",
                 l = store_dir_ / "ledger.jsonl";
  const std::string enoent = "No such file or directory (os error 2)";

  // From here the test damages one file after another and repairs the last one before moving on,
  // so the load gets past the mended file and the error names the next.
  fs::remove(c);
  EXPECT_EQ(load_error(),
            "failed to load " + c.string() + ": I/O error at " + c.string() + ": " + enoent);

  write_text(m, "{");  // the manifest is read first, so it is named
  EXPECT_TRUE(load_error().starts_with("failed to load " + m.string() +
                                       ": failed to parse manifest at " + m.string() + ": "));

  ASSERT_TRUE(write_manifest(m, manifest_).ok());
  write_text(c, R"({"retention_policy": {}})");
  EXPECT_TRUE(load_error().starts_with("failed to load " + c.string() +
                                       ": failed to parse config at " + c.string() + ": "));

  ASSERT_TRUE(write_project_config(c, config_).ok());
  write_text(l, "{}\n");
  EXPECT_TRUE(load_error().starts_with("failed to read " + l.string() +
                                       ": failed to parse JSON at " + l.string() + " line 1: "));
}

TEST_F(LoadProjectStateTest, AStoreRootGivenOutrightIsUsedInsteadOfTheEnvironments) {
  // The environment names another store, which holds no such history.
  const fs::path elsewhere = t_ / "other-store";
  fs::create_directories(elsewhere);
  ScopedEnv other{"KESTROVE_HOME", elsewhere.string()};
  // Confirms that the environment now leads to the wrong store, so the success below can only come
  // from the root that is passed in.
  EXPECT_NE(load_error().find("central directory doesn't exist"), std::string::npos);

  auto s = load_project_state(folder_, t_ / "store");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->paths.store_dir, store_dir_);
  EXPECT_EQ(s->paths.objects_dir, store_dir_ / "objects");
  EXPECT_EQ(s->manifest, manifest_);

  // The same refusals as the environment's form.
  auto missing = load_project_state(folder_, elsewhere);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().display().find("points to kestrove history at " +
                                           (elsewhere / "projects" / kWorkId).string()),
            std::string::npos);
  // Comes last because the cases above need the valid pointer. The root passed next is the right
  // one, so only the id can cause the refusal.
  write_text(folder_ / ".kestrove",
             R"({"schema_version": "0.2", "work_id": "../../elsewhere", "warning": "w"})");
  auto refused = load_project_state(folder_, t_ / "store");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().display().find("invalid work_id"), std::string::npos);
}

}  // namespace
}  // namespace kestrove
