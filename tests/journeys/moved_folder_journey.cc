// Journey 6, a session folder moved elsewhere: with the program closed the
// folder moves; started again, the program shows the folder-missing view.
// "Point to a new location" and GTK's folder chooser re-link it; the history
// continues there with a new take and verifies with openssl.

#include "journey.h"

namespace kestrove::journeys {
namespace {

TEST_F(Journey, AMovedFolderIsRelinkedAndItsHistoryGoesOn) {
  const fs::path folder = program.dir() / "Night Drive";
  const fs::path moved = program.dir() / "Archive" / "Night Drive (2024)";
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(new_session(folder, "Ada Lovelace"));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Before the move"));
  const std::string work_id = state(folder).manifest.work_id;
  ASSERT_TRUE(program.close_window());

  fs::create_directories(moved.parent_path());
  fs::rename(folder, moved);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        return sidebar_row(items, folder) && ProgramDriver::find(items, "label", "Folder moved");
      },
      "the sidebar's row, its folder moved"));
  const auto row = sidebar_row(program.settled_items(), folder);
  ASSERT_TRUE(program.click_at(row->center_x(), row->center_y()));
  ASSERT_TRUE(program.wait_for_any("Can't find this session's folder."));
  ASSERT_TRUE(program.wait_enabled("Point to a new location"));
  shot("folder-missing");

  ASSERT_TRUE(program.click("button", "Point to a new location"));
  ASSERT_TRUE(program.answer_chooser(Chooser::Folder, moved, step_name("folder-chooser")));
  ASSERT_TRUE(wait_for_session_page(moved));
  ASSERT_TRUE(
      program.wait_for([&](const auto& items) { return sidebar_row(items, moved).has_value(); },
                       "the sidebar's row at the new place"));
  shot("relinked");

  // The history goes on at the new place.
  const ProjectState relinked = state(moved);
  EXPECT_EQ(relinked.manifest.work_id, work_id);
  const int before = static_cast<int>(ledger_facts(relinked.paths.ledger_file).size());
  ASSERT_GE(before, 1);
  write_file(moved / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n  <TRACK bass>\n");
  ASSERT_NO_FATAL_FAILURE(sign_take(2, "After the move"));
  shot("take-after-the-move");

  const ProjectState s = state(moved);
  const auto entries = ledger_facts(s.paths.ledger_file);
  ASSERT_EQ(static_cast<int>(entries.size()), before + 1);
  EXPECT_EQ(entries.front().notes, "Before the move");
  EXPECT_EQ(entries.back().notes, "After the move");
  EXPECT_EQ(entries.back().files.at(0).sha256, sha256sum(moved / "Night Drive.rpp"));
  EXPECT_TRUE(fs::exists(moved / ".kestrove"));
  EXPECT_FALSE(fs::exists(folder));
  expect_openssl_verifies(s.paths, before + 1);
}

}  // namespace
}  // namespace kestrove::journeys
