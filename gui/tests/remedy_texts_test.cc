// Every message that tells the user what to do next names something this
// program offers: a page, a button or a dialog of the window. There is no
// command-line tool beside it, so no message may send the user to one of its
// commands or flags.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/blob_store.h"
#include "core/key_store.h"
#include "core/lock_file.h"
#include "core/pointer_file.h"
#include "core/project_state.h"
#include "core/registry.h"
#include "core/session_check.h"
#include "core/store_file.h"
#include "core/utf8.h"
#include "job_test_util.h"
#include "jobs/creation_jobs.h"
#include "jobs/new_machine_jobs.h"
#include "jobs/session_list_jobs.h"
#include "jobs/store_updates.h"

namespace kestrove::gui {
namespace {

using namespace testing;

// A command of a command-line tool: `kestrove …` in any form, a process of
// that tool, or a flag such as --project.
bool names_a_command(const std::string& text) {
  static const std::regex command(
      "kestrove (init|export|verify|retention|rotate-key|recover-identity|de-init)|`kestrove|"
      "kestrove process|de-init|recover-identity|rotate-key|(^|[\\s(`])--[a-z]");
  return std::regex_search(text, command);
}

TEST(RemedyTexts, TheCommandPatternFindsEveryFormOfACommand) {
  for (const char* text :
       {"run `kestrove init` first", "Run `kestrove retention` to review",
        "pass --isolate-dir with a different name", "--isolate file x does not exist",
        "another kestrove process may be checkpointing", "kestrove export --project <f>",
        "see `kestrove recover-identity`"}) {
    EXPECT_TRUE(names_a_command(text)) << text;
  }
  for (const char* text : {"is not a kestrove project", "Storage & retention on the session page",
                           "a key backup \u2014 new machine", "~/.kestrove/projects/<work_id>/"}) {
    EXPECT_FALSE(names_a_command(text)) << text;
  }
}

TEST(RemedyTexts, NoMessageNamesACommandOfAToolThisProgramLacks) {
  JobWorld world;
  std::vector<std::pair<std::string, std::string>> texts;  // (where, text)
  auto add = [&texts](std::string where, std::string text) {
    texts.emplace_back(std::move(where), std::move(text));
  };

  // Every store error, as its message reads.
  const fs::path p = "/s/p/x.json";
  for (const CoreError& e :
       {CoreError::io(p, IoError::from_errno(ENOENT)), CoreError::serialize(JsonError{"m"}),
        CoreError::malformed_ledger_line(p, 3, "m"), CoreError::malformed_manifest(p, "m"),
        CoreError::malformed_config(p, "m"), CoreError::malformed_bundle(p, "m"),
        CoreError::malformed_registry(p, "m"), CoreError::invalid_base64("private key", "m"),
        CoreError::invalid_key_material("public key", "m"), CoreError::invalid_signature("m"),
        CoreError::already_initialized(p), CoreError::not_initialized(p),
        CoreError::unknown_contributor("c"),
        CoreError::lock_timeout(p, std::chrono::milliseconds(10'050))}) {
    add("store error " + e.diagnostic().substr(0, e.diagnostic().find_first_of(" (")), e.message());
  }

  // The signing key's texts.
  add("no signing key", no_signing_key_message(2));
  add("key lookup", std::string(kLoadContext));
  add("no contributors", find_signing_key({}).error().display());

  // The pointer file's comment.
  add("pointer file", std::string(kPointerWarning));

  // A folder that is no session, and a session whose store folder is gone.
  const fs::path plain = world.folder("plain");
  add("not a session", load_project_state(plain).error().display());
  const fs::path song = world.folder("song");
  const InitOutcome made = world.make_session(song, "Song", 1);
  const ProjectState state = load_project_state(song).value();
  {
    const fs::path moved = world.dir() / "moved-store";
    fs::rename(state.paths.store_dir, moved);
    add("store folder gone", load_project_state(song).error().display());
    fs::rename(moved, state.paths.store_dir);
  }

  // A folder whose pointer file was removed, as the session lists word it.
  {
    const fs::path pointer = song / ".kestrove";
    const std::string kept = read_text(pointer);
    fs::remove(pointer);
    RegistryEntry row;
    row.work_id = made.work_id;
    row.project_path = path_text(song);
    const auto checked = check_session_folder(row);
    ASSERT_TRUE(std::holds_alternative<std::string>(checked));
    add("pointer file gone", std::get<std::string>(checked));
    write_text(pointer, kept);
  }

  // The storage milestone note.
  {
    ProjectConfig config = state.config;
    config.retention_policy.store_blobs = true;
    fs::create_directories(state.paths.objects_dir);
    write_text(state.paths.objects_dir / std::string(64, 'a'), "");
    fs::resize_file(state.paths.objects_dir / std::string(64, 'a'), (10ull << 30) + 1);
    std::ostringstream out, err;
    check_storage_milestone(state.paths, config, out, err);
    ASSERT_NE(out.str(), "");
    add("storage milestone", out.str());
    fs::remove(state.paths.objects_dir / std::string(64, 'a'));
  }

  // The ledger lock held elsewhere.
  add("ledger lock", error_full_form(ledger_lock_failure(
                         CoreError::lock_timeout(lock_file_path(state.paths.ledger_file),
                                                 std::chrono::seconds(10)),
                         state.paths.ledger_file)));
  {
    auto held = acquire_lock(state.paths.ledger_file);
    ASSERT_TRUE(held.ok());
    add("rename while locked",
        full_error(run_once(run_rename_project_job, song, std::string("Other"))));
  }

  // Splitting a folder: a file gone since the scan, a subfolder already there.
  const fs::path album = world.folder("album");
  write_text(album / "a.rpp", "a");
  fs::create_directories(album / "taken");
  add("split, file gone",
      full_error(run_once(run_split_project_job, album, fs::path("gone.rpp"),
                          std::optional<std::string>(), std::string("Ada"), false)));
  add("split, subfolder taken",
      full_error(run_once(run_split_project_job, album, fs::path("a.rpp"),
                          std::optional<std::string>("taken"), std::string("Ada"), false)));

  // Starting a new key while the old one is at hand.
  add("new key refused", full_error(run_once(run_recover_identity_job,
                                             RecoverIdentityRequest{song, std::string("Bea")})));

  for (const auto& [where, text] : texts) {
    EXPECT_FALSE(names_a_command(text)) << where << ": " << text;
  }
}

}  // namespace
}  // namespace kestrove::gui
