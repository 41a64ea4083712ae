// Journey 1, the first start: the empty catalogue, a new session through the
// wizard on a folder holding one project file, a take signed with a
// description, "Take 1" in the history, the window closed. The store's ledger
// then verifies with openssl alone.

#include "journey.h"

namespace kestrove::journeys {
namespace {

TEST_F(Journey, FirstStartSignsATakeThatOpensslVerifies) {
  const fs::path folder = program.dir() / "Night Drive";
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(program.wait_for_item("label", "No sessions tracked yet."));
  shot("first-start-overview");

  ASSERT_TRUE(program.click("heading", "sessions-heading"));
  ASSERT_TRUE(program.wait_for_item("label", "Nothing signed yet."));
  shot("empty-catalogue");

  ASSERT_NO_FATAL_FAILURE(fill_wizard(folder, "Ada Lovelace", "Choose a session folder"));
  shot("wizard-filled-in");
  ASSERT_TRUE(program.click("button", "Continue"));
  ASSERT_TRUE(wait_for_session_page(folder));
  ASSERT_TRUE(
      program.wait_for([&](const auto& items) { return sidebar_row(items, folder).has_value(); },
                       "the new session in the sidebar"));
  shot("new-session");

  ASSERT_NO_FATAL_FAILURE(start_take("First take, rough mix"));
  ASSERT_TRUE(wait_for_take(1));
  EXPECT_TRUE(program.find("label", "\u201cFirst take, rough mix\u201d"));
  shot("take-1");
  ASSERT_TRUE(program.close_window());

  // On disk: one entry, with the description and the project file's digest.
  const ProjectState s = state(folder);
  EXPECT_EQ(s.manifest.contributors.at(0).display_name, "Ada Lovelace");
  const auto entries = ledger_facts(s.paths.ledger_file);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].notes, "First take, rough mix");
  ASSERT_EQ(entries[0].files.size(), 1u);
  EXPECT_EQ(entries[0].files[0].local_path, "Night Drive.rpp");
  EXPECT_EQ(entries[0].files[0].sha256, sha256sum(folder / "Night Drive.rpp"));
  expect_openssl_verifies(s.paths, 1);
}

}  // namespace
}  // namespace kestrove::journeys
