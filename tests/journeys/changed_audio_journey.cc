// Journey 3, audio changed since the last take: three bounces appear after
// take 1, so "Sign this take" asks whether to include them. All three are
// unticked, one ticked again, and the take signed. The entry's content
// references hold exactly that bounce and the project file, with the digests
// sha256sum computes.

#include "journey.h"

namespace kestrove::journeys {
namespace {

TEST_F(Journey, OnlyTheTickedAudioGoesIntoTheTake) {
  const fs::path folder = program.dir() / "Night Drive";
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(new_session(folder, "Ada Lovelace"));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Arrangement"));

  // New bounces since take 1.
  for (const char* name : {"drums.wav", "mix.wav", "vox.wav"}) {
    write_file(folder / "Bounces" / name, std::string("RIFF....WAVEfmt ") + name);
  }
  ASSERT_NO_FATAL_FAILURE(start_take("Vocal bounce"));
  ASSERT_TRUE(program.wait_for_item("button", "Sign this take + 3 audio files"));
  shot("include-this-audio");

  const auto boxes = [&] {
    std::vector<LoggedItem> out;
    for (const LoggedItem& i : program.settled_items()) {
      if (i.kind == "checkbox" && i.id == "audio-file") out.push_back(i);
    }
    return out;
  };
  std::vector<LoggedItem> ticks = boxes();
  ASSERT_EQ(ticks.size(), 3u);  // sorted: drums, mix, vox
  for (const LoggedItem& box : ticks) ASSERT_TRUE(program.click_at(box.center_x(), box.center_y()));
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        int off = 0;
        for (const LoggedItem& i : items) off += i.id == "audio-file" && i.text == "off";
        return off == 3;
      },
      "every box unticked"));
  ticks = boxes();
  ASSERT_TRUE(program.click_at(ticks[2].center_x(), ticks[2].center_y()));
  ASSERT_TRUE(program.wait_for_item("button", "Sign this take + 1 audio file"));
  shot("one-file-ticked");
  ASSERT_TRUE(program.click("button", "Sign this take + 1 audio file"));
  ASSERT_TRUE(wait_for_take(2));
  shot("take-2-with-audio");

  const ProjectState s = state(folder);
  const auto entries = ledger_facts(s.paths.ledger_file);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].notes, "Vocal bounce");
  ASSERT_EQ(entries[1].files.size(), 2u);
  EXPECT_EQ(entries[1].files[0].local_path, "Night Drive.rpp");
  EXPECT_EQ(entries[1].files[0].sha256, sha256sum(folder / "Night Drive.rpp"));
  EXPECT_EQ(entries[1].files[1].local_path, "Bounces/vox.wav");
  EXPECT_EQ(entries[1].files[1].sha256, sha256sum(folder / "Bounces" / "vox.wav"));
  expect_openssl_verifies(s.paths, 2);
}

}  // namespace
}  // namespace kestrove::journeys
