// Journey 4, a lost key brought back: the key backed up with a passphrase
// through GTK's save chooser, the window closed, the key deleted from the
// keyring with secret-tool. Started again, the program shows the key
// missing; the key comes back from the file through GTK's open chooser, and
// the session signs again under the same identity.

#include "journey.h"

namespace kestrove::journeys {
namespace {

constexpr const char* kPassphrase = "four tame owls at dusk";

// The keyring's secret for a contributor, as secret-tool reads it; empty
// when there is none.
std::string key_in_keyring(const std::string& contributor) {
  return capture_output("secret-tool lookup service kestrove-core account " + quoted(contributor) +
                        " 2>/dev/null");
}

TEST_F(Journey, AKeyDeletedFromTheKeyringComesBackFromItsBackup) {
  const fs::path folder = program.dir() / "Night Drive";
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  const fs::path backup = program.dir() / "backups" / "night-drive-key-backup.json";
  fs::create_directories(backup.parent_path());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(new_session(folder, "Ada Lovelace"));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Before the disk died"));
  const std::string contributor = state(folder).manifest.contributors.at(0).contributor_id;
  const std::string key_text = key_in_keyring(contributor);
  ASSERT_FALSE(key_text.empty()) << "the new session's key is not in the keyring";

  // The backup, through the save chooser.
  ASSERT_TRUE(program.reveal("Back up my key"));
  ASSERT_TRUE(program.click("button", "Back up my key"));
  ASSERT_TRUE(program.wait_for_any("Back up your signing key"));
  ASSERT_TRUE(program.click_any("backup-passphrase"));
  ASSERT_TRUE(program.type(kPassphrase));
  ASSERT_TRUE(program.click_any("backup-passphrase-confirm"));
  ASSERT_TRUE(program.type(kPassphrase));
  ASSERT_TRUE(program.wait_enabled("Save backup\u2026"));
  shot("backup-passphrase");
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(program.answer_chooser(Chooser::Save, backup, step_name("save-chooser")));
  ASSERT_TRUE(eventually([&] { return fs::exists(backup); }, "the backup file"));
  ASSERT_TRUE(program.wait_gone_any("Back up your signing key"));
  shot("backed-up");
  const std::string file = read_file(backup);
  EXPECT_EQ(file.find(kPassphrase), std::string::npos);
  EXPECT_EQ(file.find(key_text), std::string::npos);
  EXPECT_NE(file.find(contributor), std::string::npos);
  ASSERT_TRUE(program.close_window());

  // The key leaves the keyring; started again, the program misses it.
  ASSERT_EQ(
      run_shell("secret-tool clear service kestrove-core account " + quoted(contributor)).status,
      0);
  ASSERT_TRUE(key_in_keyring(contributor).empty());
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(
      program.wait_for([&](const auto& items) { return sidebar_row(items, folder).has_value(); },
                       "the session in the sidebar"));
  const auto row = sidebar_row(program.settled_items(), folder);
  ASSERT_TRUE(program.click_at(row->center_x(), row->center_y()));
  ASSERT_TRUE(program.wait_for_item("label", "Key missing"));
  ASSERT_TRUE(program.wait_enabled("Restore from backup"));
  shot("key-missing");

  // Back from the file, through the open chooser.
  ASSERT_TRUE(program.reveal("Restore from backup"));
  ASSERT_TRUE(program.click_any("Restore from backup"));
  ASSERT_TRUE(program.wait_for_any("No file chosen"));
  ASSERT_TRUE(program.click_any("Choose file\u2026"));
  ASSERT_TRUE(program.answer_chooser(Chooser::Open, backup, step_name("open-chooser")));
  ASSERT_TRUE(program.wait_for_any(backup.filename().string()));
  ASSERT_TRUE(program.click_any("restore-passphrase"));
  ASSERT_TRUE(program.type(kPassphrase));
  ASSERT_TRUE(program.wait_enabled("Restore"));
  shot("restore-passphrase");
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(program.wait_for_any("Key on this machine \u00b7"));
  EXPECT_EQ(key_in_keyring(contributor), key_text);
  ASSERT_TRUE(wait_for_session_page(folder));
  shot("key-restored");

  ASSERT_NO_FATAL_FAILURE(sign_take(2, "On the new disk"));
  shot("signed-again");
  const ProjectState s = state(folder);
  EXPECT_EQ(s.manifest.contributors.size(), 1u);
  const auto entries = ledger_facts(s.paths.ledger_file);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].contributor_id, contributor);
  expect_openssl_verifies(s.paths, 2);
}

}  // namespace
}  // namespace kestrove::journeys
