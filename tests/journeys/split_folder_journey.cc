// Journey 2, a folder of three songs: the wizard's keep-or-split step splits
// one song off into a subfolder of its own, where its session starts; the
// wizard run again on the folder keeps the other two together as a second
// session. Both rows show in the sidebar, and each session signs a take that
// covers exactly its own project files.

#include "journey.h"

namespace kestrove::journeys {
namespace {

std::vector<std::string> recorded_paths(const RecordedEntry& e) {
  std::vector<std::string> out;
  for (const RecordedFile& f : e.files) out.push_back(f.local_path);
  return out;
}

TEST_F(Journey, SplittingOneSongOffGivesTwoSessionsThatEachSign) {
  const fs::path album = program.dir() / "Album";
  for (const char* song : {"Intro.als", "Single.als", "Outro.als"}) {
    write_file(album / song, std::string("Ableton Live Set: ") + song);
  }
  const fs::path single = album / "Single";
  ASSERT_NO_FATAL_FAILURE(start());

  // Step 2 offers to keep the three together or split one off; the third
  // card (sorted: Intro, Outro, Single) is chosen.
  ASSERT_NO_FATAL_FAILURE(fill_wizard(album, "Ada Lovelace"));
  ASSERT_TRUE(program.click("button", "Continue"));
  ASSERT_TRUE(program.wait_for_item("label", "Three songs in this folder"));
  shot("keep-or-split");
  std::vector<LoggedItem> cards;
  for (const LoggedItem& i : program.settled_items()) {
    if (i.kind == "card" && i.id == "split-card") cards.push_back(i);
  }
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[2].text, "Single.als\nGive it its own session and subfolder.");
  ASSERT_TRUE(program.click_at(cards[2].center_x(), cards[2].center_y()));
  ASSERT_TRUE(program.wait_for_item("field", "##subdirectory-name"));
  shot("split-single-off");
  ASSERT_TRUE(program.click("button", "Create"));
  ASSERT_TRUE(wait_for_session_page(single));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Single: vocal comp"));
  shot("single-take-1");

  // The two songs left keep together in the folder's own session.
  ASSERT_NO_FATAL_FAILURE(fill_wizard(album, "Ada Lovelace"));
  ASSERT_TRUE(program.click("button", "Continue"));
  ASSERT_TRUE(program.wait_for_item("label", "Three songs in this folder"));
  cards.clear();
  for (const LoggedItem& i : program.settled_items()) {
    if (i.kind == "card" && i.id == "split-card") cards.push_back(i);
  }
  ASSERT_EQ(cards.size(), 2u);  // Intro and Outro only
  shot("keep-the-two-together");
  ASSERT_TRUE(program.click("button", "Create"));
  ASSERT_TRUE(wait_for_session_page(album));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Intro and outro, first pass"));
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        return sidebar_row(items, album) && sidebar_row(items, single) && sidebar_rows(items) == 2;
      },
      "both sessions in the sidebar"));
  shot("two-sessions");

  // On disk: the song moved, each folder points at its own history, and
  // each history covers its own files and verifies with openssl.
  EXPECT_TRUE(fs::exists(single / "Single.als"));
  EXPECT_FALSE(fs::exists(album / "Single.als"));
  EXPECT_TRUE(fs::exists(album / "Intro.als"));
  const ProjectState single_state = state(single);
  const ProjectState album_state = state(album);
  EXPECT_NE(single_state.manifest.work_id, album_state.manifest.work_id);
  const auto single_entries = ledger_facts(single_state.paths.ledger_file);
  const auto album_entries = ledger_facts(album_state.paths.ledger_file);
  ASSERT_EQ(single_entries.size(), 1u);
  ASSERT_EQ(album_entries.size(), 1u);
  EXPECT_EQ(recorded_paths(single_entries[0]), (std::vector<std::string>{"Single.als"}));
  EXPECT_EQ(recorded_paths(album_entries[0]), (std::vector<std::string>{"Intro.als", "Outro.als"}));
  EXPECT_EQ(single_entries[0].files[0].sha256, sha256sum(single / "Single.als"));
  for (const ProjectState* s : {&single_state, &album_state}) {
    expect_openssl_verifies(s->paths, 1);
  }
}

}  // namespace
}  // namespace kestrove::journeys
