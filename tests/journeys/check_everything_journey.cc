// Journey 7, "Check everything" with one tampered session among three: three
// sessions made through the wizard, each with a take; the middle one's
// ledger has one word changed on disk behind the program's back. The
// overview's check then names that session on the status line, and the
// needs-attention card lists it as the one that failed. openssl agrees.

#include "journey.h"

namespace kestrove::journeys {
namespace {

TEST_F(Journey, CheckEverythingNamesTheTamperedSession) {
  const std::vector<std::string> names = {"Harbour Lights", "Night Drive", "Paper Moon"};
  std::vector<fs::path> folders;
  for (const std::string& name : names) {
    folders.push_back(program.dir() / name);
    write_file(folders.back() / (name + ".rpp"), "<REAPER_PROJECT 0.1 \"7.0\">\n");
  }
  ASSERT_NO_FATAL_FAILURE(start());
  for (const fs::path& folder : folders) {
    ASSERT_NO_FATAL_FAILURE(new_session(folder, "Ada Lovelace"));
    ASSERT_NO_FATAL_FAILURE(sign_take(1, "Guide vocal"));
  }

  // One word of Night Drive's take changed on disk.
  const ProjectState tampered = state(folders[1]);
  std::string ledger = read_file(tampered.paths.ledger_file);
  const auto at = ledger.find("Guide vocal");
  ASSERT_NE(at, std::string::npos);
  ledger.replace(at, 5, "Final");
  write_file(tampered.paths.ledger_file, ledger);

  ASSERT_TRUE(program.click("tile", "overview"));
  ASSERT_TRUE(program.wait_enabled("check-everything"));
  // The overview already counts the three new sessions: none has its key
  // backed up yet.
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        int reminders = 0;
        for (const LoggedItem& i : items) {
          if (i.kind == "row" && i.id == "attention-row" &&
              i.text.find("key has no backup") != std::string::npos) {
            ++reminders;
          }
        }
        return reminders == 3;
      },
      "a key-backup reminder for each of the three sessions"));
  shot("overview-before-the-check");
  ASSERT_TRUE(program.click("button", "check-everything"));
  // The banner names the session that failed.
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        for (const LoggedItem& i : items) {
          if (i.kind == "label" && i.text.rfind("Checked 3 sessions", 0) == 0) return true;
        }
        return false;
      },
      "the check's outcome on the status line"));
  // Among the card's rows (key-backup reminders too) one failed check:
  // Night Drive's.
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        std::vector<std::string> failed;
        for (const LoggedItem& i : items) {
          if (i.kind == "row" && i.id == "attention-row" &&
              i.text.find(" failed its last check") != std::string::npos) {
            failed.push_back(i.text);
          }
        }
        return failed == std::vector<std::string>{"Night Drive failed its last check"};
      },
      "Night Drive, alone, failed in the needs-attention card"));
  shot("checked-one-tampered");
  std::string banner;
  for (const LoggedItem& i : program.items()) {
    if (i.kind == "label" && i.text.rfind("Checked 3 sessions", 0) == 0)
      banner = i.text + "\n" + i.tooltip;
  }
  EXPECT_NE(banner.find("1 failed verification"), std::string::npos) << banner;
  EXPECT_NE(banner.find("Night Drive"), std::string::npos) << banner;
  EXPECT_EQ(banner.find("Harbour Lights"), std::string::npos) << banner;
  EXPECT_EQ(banner.find("Paper Moon"), std::string::npos) << banner;

  // The outside check agrees on all three.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Outcome check = openssl_check(state(folders[i]).paths);
    EXPECT_EQ(check.status == 0, i != 1) << folders[i] << ": " << check.output;
  }
}

}  // namespace
}  // namespace kestrove::journeys
