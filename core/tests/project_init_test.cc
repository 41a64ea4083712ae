/*
 * Runs init_project against a temporary store and a fake credential store, then looks at
 * everything it leaves behind. The work_id links the pointer file in the project folder, the
 * folder under the store and the registry row, while the contributor_id links the manifest's
 * public key to the stored private key. The failure tests show how far a run gets: a refused
 * folder leaves no trace in the store, a credential failure stops before any store file is
 * written, and a registry failure costs only a warning. Title selection is also checked on its own
 * through choose_title.
 */
#include "core/project_init.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/key_store.h"
#include "core/keys.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry.h"
#include "core/registry_ops.h"
#include "core/session_check.h"
#include "core/time.h"
#include "platform/credential_store_fake.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Gives each test its own store root, credential store and warning stream, so nothing reaches the
// user's real store or keyring.
class InitProject : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "store");
    previous_ = install_credential_store(&creds);
  }
  // Runs before the fixture's members are destroyed, so the installed pointer never outlives
  // `creds`.
  void TearDown() override { install_credential_store(previous_); }

  Result<InitOutcome, ContextError> init(const fs::path& folder,
                                         std::optional<std::string> title = std::nullopt,
                                         bool store_blobs = false) {
    InitOptions options;
    options.warnings = &warnings;
    // Short, so that the test which keeps the registry lock held does not wait long for its
    // warning.
    options.registry_lock_timeout = 200ms;
    return init_project(folder, "Ada Lovelace", title, store_blobs, options);
  }
  bool store_is_empty() const {
    // The existence check has to come first, because fs::is_empty throws on a path that is
    // missing. A projects folder that was never made and one that is empty both count.
    return !fs::exists(root / "store" / "projects") || fs::is_empty(root / "store" / "projects");
  }

  // Must stay declared before `home`, whose initialiser uses it. Destruction runs in reverse, so
  // the environment variable is restored before the directory object goes.
  TempDir root;
  ScopedEnv home{"KESTROVE_HOME", (root / "store").string()};
  FakeCredentialStore creds;
  std::ostringstream warnings;

 private:
  CredentialStore* previous_ = nullptr;
};

TEST_F(InitProject, CreatesEveryFileKeyAndRegistryRow) {
  // Neither "music" nor "Song A" exists yet, so the parent folder has to be created too.
  const fs::path folder = root / "music" / "Song A";
  auto out = init(folder, std::nullopt, true);
  ASSERT_TRUE(out.ok()) << out.error().display();
  EXPECT_TRUE(out->folder_created);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(out->folder, folder);
  EXPECT_EQ(out->pointer_file, folder / ".kestrove");
  EXPECT_EQ(out->store_dir, root / "store" / "projects" / out->work_id);
  EXPECT_EQ(out->title, std::optional<std::string>("Song A"));
  EXPECT_EQ(warnings.str(), "");

  auto m = parse_work_manifest(read_text(out->store_dir / "manifest.json"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->schema_version, "0.2");
  EXPECT_EQ(m->work_id, out->work_id);
  EXPECT_EQ(m->title, out->title);
  // A new session has no entries, so there is no head hash and the sequence is 0.
  EXPECT_EQ(m->current_head_hash, std::nullopt);
  EXPECT_EQ(m->current_sequence, 0u);
  ASSERT_EQ(m->contributors.size(), 1u);
  const Contributor& c = m->contributors[0];
  EXPECT_EQ(c.contributor_id, out->contributor_id);
  EXPECT_EQ(c.display_name, "Ada Lovelace");
  // Both fields must carry the very same text, so two separate readings of the clock would not do.
  EXPECT_EQ(c.key_created_at, m->created_at);
  EXPECT_TRUE(parse_rfc3339(m->created_at).has_value());
  EXPECT_EQ(c.device_label, std::nullopt);
  EXPECT_EQ(c.key_backed_up_at, std::nullopt);

  // Only store_blobs differs from the defaults. The comparison is on the file's text, so a change
  // in layout or field order between the two would also show.
  ProjectConfig expected = default_project_config();
  expected.retention_policy.store_blobs = true;
  EXPECT_EQ(read_text(out->store_dir / "config.json"), project_config_text(expected));
  EXPECT_TRUE(fs::is_regular_file(out->store_dir / "ledger.jsonl"));
  EXPECT_EQ(fs::file_size(out->store_dir / "ledger.jsonl"), 0u);
  auto pointer = read_pointer_file(folder / ".kestrove");
  ASSERT_TRUE(pointer.ok());
  EXPECT_EQ(pointer->work_id, out->work_id);

  auto rows = list_registered_projects();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].work_id, out->work_id);
  EXPECT_EQ((*rows)[0].project_path, folder.string());
  EXPECT_EQ((*rows)[0].title, out->title);

  // The key in the credential store is the manifest's identity.
  auto stored = creds.peek("kestrove-core", out->contributor_id);
  ASSERT_TRUE(stored.has_value());
  // Deriving the public key from the stored private text and comparing it with the manifest proves
  // that the two halves belong together.
  auto key = parse_signing_key(*stored);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->public_key_text(), c.public_key);

  // Initialised now: a second call stops at once.
  auto again = init(folder);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), folder.string() + " is already a kestrove project (found " +
                                         (folder / ".kestrove").string() + ")");
  // The refused second call must not leave another key behind.
  EXPECT_EQ(creds.size(), 1u);
}

TEST_F(InitProject, RefusalsBeforeAnythingIsMade) {
  write_text(root / "plain-file", "x");
  auto file = init(root / "plain-file");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().display(),
            "project path " + (root / "plain-file").string() + " exists but is not a directory");

  fs::create_directories(root / "linked");
  // The content is no valid pointer, yet the folder is refused as already linked: the file's
  // presence decides, before any parsing.
  write_text(root / "linked" / ".kestrove", "anything");
  auto linked = init(root / "linked");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().display(), (root / "linked").string() +
                                          " is already a kestrove project (found " +
                                          (root / "linked" / ".kestrove").string() + ")");
  EXPECT_TRUE(store_is_empty());
  EXPECT_EQ(creds.size(), 0u);
  EXPECT_FALSE(fs::exists(root / "store" / "registry.json"));
}

TEST_F(InitProject, ExistingFolderAndTitles) {
  fs::create_directories(root / "Song B");
  // A title of nothing but spaces counts as not given, so the folder's name is used.
  auto out = init(root / "Song B", std::string("   "));
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->folder_created);
  EXPECT_EQ(out->title, std::optional<std::string>("Song B"));

  // Spaces around real text are kept. Blankness is only a test, and the title itself is not
  // trimmed.
  auto spaced = init(root / "Song C", std::string(" Night Drive "));
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->title, std::optional<std::string>(" Night Drive "));
  auto m = parse_work_manifest(read_text(spaced->store_dir / "manifest.json"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->title, std::optional<std::string>(" Night Drive "));
}

// A folder named with a byte that is not UTF-8 is registered under its real
// path, so the registry's row still leads to the session: the folder check
// finds it linked, not moved.
TEST_F(InitProject, AFolderWhoseNameIsNotUtf8IsRegisteredByItsRealPath) {
  // A lone 0xE9 byte is é in Latin-1 but not valid UTF-8.
  const fs::path folder = root / "music" / "caf\xe9";
  auto out = init(folder);
  ASSERT_TRUE(out.ok()) << out.error().display();
  // The title is text for display, so the bad byte becomes U+FFFD. The registered path must keep
  // the raw byte, or it would name a folder that does not exist.
  EXPECT_EQ(out->title, std::optional<std::string>("caf\ufffd"));
  auto rows = list_registered_projects();
  ASSERT_TRUE(rows.ok()) << rows.error().display();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].project_path, folder.native());
  const auto check = check_session_folder((*rows)[0]);
  // The streamed std::get runs only when the check fails, which is when the variant holds the
  // string.
  EXPECT_TRUE(std::holds_alternative<SessionFolderStatus>(check)) << std::get<std::string>(check);
  EXPECT_EQ(warnings.str(), "");
}

TEST(ChooseTitle, Rules) {
  EXPECT_EQ(choose_title("/music/Song A", std::nullopt), std::optional<std::string>("Song A"));
  // With a trailing slash, std::filesystem gives an empty filename(), so the name has to come from
  // the component before it. U+3000, the ideographic space, counts as blank like the tab.
  EXPECT_EQ(choose_title("/music/Song A/", std::string("\t \u3000")),
            std::optional<std::string>("Song A"));
  EXPECT_EQ(choose_title("/music/Song A", std::string("")), std::optional<std::string>("Song A"));
  // The root has no name and ".." is not one, so no title can be derived from either.
  EXPECT_EQ(choose_title("/", std::nullopt), std::nullopt);
  EXPECT_EQ(choose_title("/music/..", std::nullopt), std::nullopt);
  EXPECT_EQ(choose_title("/", std::string("x")), std::optional<std::string>("x"));
}

TEST_F(InitProject, HeldRegistryLockIsOneWarningAndStillSucceeds) {
  // Held for the whole test, so init_project waits out its 200 ms for the registry and then goes
  // on without it.
  auto held = acquire_lock(root / "store" / "registry.json");
  ASSERT_TRUE(held.ok());
  auto out = init(root / "Song D");
  ASSERT_TRUE(out.ok()) << out.error().display();
  const std::string w = warnings.str();
  const std::string prefix =
      "WARNING: failed to add this project to the local registry: failed to acquire the registry "
      "lock: timed out after ";
  EXPECT_EQ(w.rfind(prefix, 0), 0u) << w;
  // One newline, and it is the last character: the warning is exactly one complete line.
  EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1);
  EXPECT_EQ(w.back(), '\n');
  EXPECT_NE(w.find((root / "store" / "registry.json.lock").string()), std::string::npos);
  // The project is complete without its registry row: the pointer file exists although the
  // registry was never written.
  EXPECT_TRUE(fs::exists(out->pointer_file));
  EXPECT_FALSE(fs::exists(root / "store" / "registry.json"));
}

TEST_F(InitProject, CredentialStoreFailureStopsBeforeTheManifest) {
  // Makes the store's write fail, which is the step that saves the private key.
  creds.inject_failure(FakeCredentialStore::Op::Write,
                       CredentialError::no_storage_access("the keyring is locked"));
  auto out = init(root / "Song E");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().contexts(),
            std::vector<std::string>{"failed to store private key in OS secure storage"});
  EXPECT_NE(out.error().display().find("the keyring is locked"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "Song E" / ".kestrove"));
  // The folder and the store folder stay; no store file was written.
  EXPECT_TRUE(fs::is_directory(root / "Song E"));
  // The iterator throws if the projects folder is missing, so this loop also requires that it was
  // created. An empty folder inside means that no manifest, config or ledger was written.
  for (const auto& dir : fs::directory_iterator(root / "store" / "projects")) {
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace kestrove
