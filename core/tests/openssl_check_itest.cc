// A ledger written by init_project and append_entry, checked by a script that
// uses only the openssl command-line tool (and python3 to take the JSON
// apart): hashes and signatures must hold up outside this library.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/entry_builder.h"
#include "core/key_store.h"
#include "core/keys.h"
#include "core/project_init.h"
#include "core/project_state.h"
#include "platform/credential_store_fake.h"
#include "store_test_util.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawnp so that the
// script inherits PATH and the rest of the environment.
extern char** environ;

namespace kestrove {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Found next to this source file through the path the compiler recorded, so the source tree must
// still be there when the test runs.
const fs::path kScript = fs::path(__FILE__).parent_path() / "openssl_verify_ledger.sh";

// Runs the script; returns its exit status and what it printed.
std::pair<int, std::string> run_script(const fs::path& ledger, const fs::path& manifest,
                                       const fs::path& output) {
  std::vector<std::string> args = {"bash", kScript.string(), ledger.string(), manifest.string()};
  std::vector<char*> argv;
  // argv only points into the strings in args, so args must not change or go away before the
  // spawn. The null pointer pushed afterwards ends the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: descriptor 1 is opened on the output file first and then copied to 2, so
  // both streams land in one file. The other way round, stderr would go to the old stdout.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  // posix_spawnp returns the error number itself instead of setting errno, hence the check on rc.
  int rc = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "spawn failed"};
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A script killed by a signal gives -1, which cannot be mistaken for an exit status, as those
  // run from 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(output)};
}

TEST(OpensslCheck, EveryEntryOfAnInitialisedSessionVerifiesWithOpensslAlone) {
  TempDir t;
  ScopedEnv home("KESTROVE_HOME", (t / "store").string());
  fs::create_directories(t / "store");
  FakeCredentialStore creds;
  // init_project puts the private key into the installed store and find_signing_key looks it up
  // again, so the fake has to be in place before either runs. The previous store goes back at the
  // end, before `creds` is destroyed.
  CredentialStore* previous = install_credential_store(&creds);

  const fs::path folder = t / "Song \u00e9";
  auto init = init_project(folder, "Zo\u00eb", std::nullopt, true);
  ASSERT_TRUE(init.ok()) << init.error().display();
  auto state = load_project_state(folder);
  ASSERT_TRUE(state.ok()) << state.error().display();
  // A separate copy that the appends below share; the second contributor is added to it later.
  WorkManifest manifest = state->manifest;
  auto identity = find_signing_key(manifest.contributors);
  ASSERT_TRUE(identity.ok());
  auto key = parse_signing_key(identity->private_key.view());
  ASSERT_TRUE(key.ok());

  // Texts that need escapes or are not ASCII, files, a DAW, a rotation.
  for (int i = 0; i < 5; ++i) {
    EntryDraft d;
    // Entries 1 and 3 name a DAW, while 0, 2 and 4 leave the name unset, so both forms are hashed.
    d.daw_context =
        DawContext{i % 2 ? std::optional<std::string>("Reaper") : std::nullopt, "linux"};
    d.notes =
        "take " + std::to_string(i) + ": \"quoted\" \\ tab\t line\n caf\u00e9 \u266b \U0001F3B8";
    ContentReference r;
    r.ref_id = "11111111-2222-4333-8444-55555555555" + std::to_string(i);
    r.content_type = ContentType::AudioBounce;
    // A made-up hash of the right length; the test stores no blob that it would belong to.
    r.sha256_hash = std::string(64, 'c');
    r.byte_size = 9'007'199'254'740'991;  // 2^53 - 1
    r.storage = ContentStorage{"blob_store", "Bounces/mix \u00e9 " + std::to_string(i) + ".wav"};
    d.content_refs.push_back(r);
    auto e = append_entry(state->paths, manifest, init->contributor_id, key.value(), std::move(d));
    ASSERT_TRUE(e.ok()) << e.error().display();
  }
  auto pair = generate_keypair();
  ASSERT_TRUE(pair.ok());
  auto new_key = parse_signing_key(pair->private_key.view());
  ASSERT_TRUE(new_key.ok());
  const std::string new_id = "d0000000-0000-4000-8000-00000000000d";
  // Changes only the manifest in memory. Nothing here writes the manifest file directly, so it is
  // left to the append_entry calls that follow to bring the new key to disk, where the script
  // reads it.
  manifest.contributors.push_back(Contributor{new_id, "Zo\u00eb (laptop)", pair->public_key,
                                              "2026-01-01T00:00:00+00:00", std::nullopt,
                                              std::nullopt});
  // The rotation is still signed with the old key and names the new contributor; the entry after
  // it is the first one signed with the new key.
  EntryDraft rotation;
  rotation.event_type = EventType::KeyRotation;
  rotation.key_rotation = KeyRotation{new_id};
  ASSERT_TRUE(
      append_entry(state->paths, manifest, init->contributor_id, key.value(), std::move(rotation))
          .ok());
  EntryDraft after;
  after.notes = "signed with the new key";
  ASSERT_TRUE(append_entry(state->paths, manifest, new_id, new_key.value(), std::move(after)).ok());

  auto [status, out] =
      run_script(state->paths.ledger_file, state->paths.manifest_file, t / "out.txt");
  EXPECT_EQ(status, 0) << out;
  // Five takes, the rotation and the entry after it make seven.
  EXPECT_EQ(out, "7 entries verified with openssl\n");

  // The script does check: one edited character in a note is caught.
  std::string ledger = read_text(state->paths.ledger_file);
  const size_t at = ledger.find("take 2");
  ASSERT_NE(at, std::string::npos);
  // Offset 5 in "take 2" is the digit, so the note becomes "take 9". The JSON stays valid and
  // keeps its length, which leaves the hash to reveal the edit.
  ledger[at + 5] = '9';
  write_text(t / "edited.jsonl", ledger);
  auto [bad_status, bad_out] =
      run_script(t / "edited.jsonl", state->paths.manifest_file, t / "out2.txt");
  EXPECT_EQ(bad_status, 1) << bad_out;
  // The script counts from zero: the edited note belongs to the third line of the ledger.
  EXPECT_NE(bad_out.find("entry 2: entry_hash"), std::string::npos) << bad_out;

  install_credential_store(previous);
}

}  // namespace
}  // namespace kestrove
