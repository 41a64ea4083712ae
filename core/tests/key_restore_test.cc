/*
 * Restores a contributor's private key from a backup file into the credential store and checks
 * when the store may be written. Each test starts from a session that `init_project` creates while
 * a fake store is installed, and `backup` seals a key for that session with edits that a test may
 * supply. The tests then put the store into a certain state, call `restore_key_from_backup` and
 * compare the result, the error text and the number of store calls. Those counts are taken as
 * differences, because creating the session already uses the store.
 */
#include "core/key_restore.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/key_backup.h"
#include "core/key_backup_crypto.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/project_init.h"
#include "core/project_state.h"
#include "platform/credential_store_fake.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;
using Op = FakeCredentialStore::Op;

// The passphrase that `backup` seals with. Tests pass "wrong" where opening must fail or must not
// be reached.
constexpr char kPass[] = "correct horse";

// A session made by init_project against a fake credential store, and a
// backup of its key.
class RestoreKey : public ::testing::Test {
 protected:
  // The order matters: the fake store has to be installed before `init_project`, which puts the
  // new private key into whichever store is installed. The manifest is read back last, since it
  // exists only once the session does.
  void SetUp() override {
    fs::create_directories(root / "store");
    // Kept so that `TearDown` can put it back. It is set before the first ASSERT because
    // GoogleTest runs `TearDown` even after a fatal failure here.
    previous_ = install_credential_store(&creds);
    std::ostringstream quiet;
    InitOptions options;
    // Collects the warnings so they don't reach the test output.
    options.warnings = &quiet;
    auto init = init_project(folder, "Ada", std::string("Song"), false, options);
    ASSERT_TRUE(init.ok()) << init.error().display();
    outcome = init.value();
    key_text = *creds.peek("kestrove-core", outcome.contributor_id);
    auto state = load_project_state(folder);
    ASSERT_TRUE(state.ok());
    manifest = state->manifest;
  }
  // Runs before the members are destroyed, so the installed pointer never outlives `creds`.
  void TearDown() override { install_credential_store(previous_); }

  // A backup of `private_key` for the session's contributor (or as edited).
  fs::path backup(const std::string& private_key, const std::string& name = "backup.json",
                  const std::function<void(KeyBackupSubject&)>& edit = {}) {
    // Starts from the session's own ids, so without an edit the file fits the project.
    KeyBackupSubject subject{manifest.work_id, "Song", manifest.contributors[0]};
    auto key = parse_signing_key(private_key);
    EXPECT_TRUE(key.ok());
    // Taken from the key being sealed and not from the manifest. A backup of a foreign key is
    // therefore consistent in itself, and only the comparison with the manifest can refuse it.
    subject.contributor.public_key = key->public_key_text();
    // Differs from the session's "Ada" so that a test can tell which record the reported name
    // comes from.
    subject.contributor.display_name = "Name In The File";
    // Runs after the defaults and before sealing, so edited ids are bound into the ciphertext and
    // the file still opens with its passphrase.
    if (edit) edit(subject);
    auto file = encrypt_key_backup(subject, private_key, kPass, "2026-02-02T10:00:00+01:00");
    EXPECT_TRUE(file.ok());
    write_text(root / name, key_backup_file_text(file.value()));
    return root / name;
  }
  std::string other_key() {
    auto pair = generate_keypair();
    EXPECT_TRUE(pair.ok());
    // Copies the text out, because the pair that owns it ends with this function.
    return std::string(pair->private_key.view());
  }

  // Declared first because `home` and `folder` are built from its path, and members are
  // initialised in the order of declaration.
  TempDir root;
  ScopedEnv home{"KESTROVE_HOME", (root / "store").string()};
  FakeCredentialStore creds;
  fs::path folder = root / "Song";
  InitOutcome outcome;
  std::string key_text;
  WorkManifest manifest;

 private:
  CredentialStore* previous_ = nullptr;
};

// Uses one backup for both outcomes. With the same key stored, the call succeeds but writes
// nothing; after the key is deleted, the same call stores exactly the original text.
TEST_F(RestoreKey, PresentKeyIsLeftAloneAndAMissingOneIsWritten) {
  const fs::path file = backup(key_text);
  const int writes = creds.calls(Op::Write);
  auto r = restore_key_from_backup(folder, file, kPass);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(r->already_present);
  EXPECT_EQ(r->contributor_id, outcome.contributor_id);
  EXPECT_EQ(r->display_name, "Ada");  // the session's record, not the file's
  EXPECT_EQ(creds.calls(Op::Write), writes);

  ASSERT_TRUE(delete_private_key(outcome.contributor_id).ok());
  r = restore_key_from_backup(folder, file, kPass);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_FALSE(r->already_present);
  EXPECT_EQ(creds.peek("kestrove-core", outcome.contributor_id), std::optional(key_text));
}

TEST_F(RestoreKey, DifferentStoredKeyIsNeverOverwritten) {
  const fs::path file = backup(key_text);
  const std::string stranger = other_key();
  ASSERT_TRUE(store_private_key(outcome.contributor_id, stranger).ok());
  // Counted after the stranger's key is stored, so that this write isn't taken for one made by the
  // restore.
  const int writes = creds.calls(Op::Write);
  auto r = restore_key_from_backup(folder, file, kPass);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "OS secure storage already has a *different* key stored for contributor " +
                outcome.contributor_id +
                " \u2014 this should never happen (each contributor_id is only ever assigned one "
                "key), so refusing to overwrite it. If this key is known to be wrong, remove it "
                "from OS secure storage manually first.");
  EXPECT_EQ(creds.calls(Op::Write), writes);
  EXPECT_EQ(creds.peek("kestrove-core", outcome.contributor_id), std::optional(stranger));
}

// A failed lookup must not be taken for a missing key. The key really is deleted first, so code
// that confused the two would go on to write, and both the write count and the final `peek` would
// show it.
TEST_F(RestoreKey, LookupFailureRefusesWithoutWriting) {
  const fs::path file = backup(key_text);
  ASSERT_TRUE(delete_private_key(outcome.contributor_id).ok());
  creds.inject_failure(Op::Read, CredentialError::no_storage_access("the keyring is locked"));
  const int writes = creds.calls(Op::Write);
  auto r = restore_key_from_backup(folder, file, kPass);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().contexts(), std::vector<std::string>{std::string(kLoadContext)});
  EXPECT_NE(r.error().display().find("the keyring is locked"), std::string::npos);
  EXPECT_EQ(creds.calls(Op::Write), writes);
  EXPECT_FALSE(creds.peek("kestrove-core", outcome.contributor_id).has_value());
}

TEST_F(RestoreKey, StoreWriteFailureCarriesTheRestoreContext) {
  const fs::path file = backup(key_text);
  ASSERT_TRUE(delete_private_key(outcome.contributor_id).ok());
  // Only writing fails. The lookup before it works and finds nothing, so the restore gets as far
  // as the store and its own context is added to the error.
  creds.inject_failure(Op::Write, CredentialError::platform_failure("disk full"));
  auto r = restore_key_from_backup(folder, file, kPass);
  ASSERT_FALSE(r.ok());
  ASSERT_FALSE(r.error().contexts().empty());
  EXPECT_EQ(r.error().contexts()[0],
            "failed to store the restored private key in OS secure storage");
}

TEST_F(RestoreKey, RefusalsBeforeTheStoreIsTouched) {
  const std::string stranger = other_key();
  // A valid backup whose key differs from the one in the manifest. It has to be opened with the
  // right passphrase before the keys can be compared.
  const fs::path not_manifest_key = backup(stranger, "stranger.json");
  const fs::path other_session = backup(key_text, "other.json", [](KeyBackupSubject& s) {
    s.work_id = "99999999-9999-4999-8999-999999999999";
  });
  const fs::path other_identity = backup(key_text, "who.json", [](KeyBackupSubject& s) {
    s.contributor.contributor_id = "88888888-8888-4888-8888-888888888888";
  });
  const fs::path good = backup(key_text);
  // Cut off inside the object, so parsing fails before there is a field to check.
  write_text(root / "broken.json", "{\"format\": 1");

  struct Case {
    const char* name;
    fs::path file;
    const char* passphrase;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"key not the manifest's", not_manifest_key, kPass,
       "this backup's key does not match the signing identity recorded for Ada in this "
       "project's history \u2014 refusing to restore it. This usually means the wrong backup "
       "file was chosen."},
      // Decided without the passphrase: a wrong one makes no difference.
      {"other session", other_session, "wrong",
       "this backup is for a different project (work_id 99999999-9999-4999-8999-999999999999), "
       "not " +
           folder.string() + " (work_id " + manifest.work_id +
           ") \u2014 run restore-key from inside the project folder this backup was made for"},
      {"identity not recorded", other_identity, "wrong",
       "this backup's identity (88888888-8888-4888-8888-888888888888) isn't recorded in this "
       "project's history \u2014 it may be a stale backup from before a key rotation or "
       "recovery"},
      {"wrong passphrase", good, "wrong",
       "invalid Ed25519 key material in key backup: couldn't open this backup \u2014 wrong "
       "passphrase, or the file is corrupted"},
  };
  const int reads = creds.calls(Op::Read);
  const int writes = creds.calls(Op::Write);
  for (const Case& c : cases) {
    // Names the row in each failure below, including the fatal one that ends the loop.
    SCOPED_TRACE(c.name);
    auto r = restore_key_from_backup(folder, c.file, c.passphrase);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.message);
  }
  auto broken = restore_key_from_backup(folder, root / "broken.json", kPass);
  ASSERT_FALSE(broken.ok());
  // A file that can be read but not parsed gets its path as context, whereas the missing file
  // below is checked by its full text, with the system's message for error 2.
  EXPECT_EQ(broken.error().contexts(), std::vector<std::string>{(root / "broken.json").string() +
                                                                " is not a valid key backup file"});
  auto missing = restore_key_from_backup(folder, root / "nope.json", kPass);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "failed to read " + (root / "nope.json").string() +
                                           ": No such file or directory (os error 2)");
  // One comparison covers all the refusals above, the two unreadable files included: none of them
  // may even look up the stored key.
  EXPECT_EQ(creds.calls(Op::Read), reads);
  EXPECT_EQ(creds.calls(Op::Write), writes);
}

}  // namespace
}  // namespace kestrove
