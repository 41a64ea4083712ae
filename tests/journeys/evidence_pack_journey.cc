// Journey 5, an evidence pack for take 2: built through its dialog into a
// folder chosen with GTK's folder chooser, then checked the way a third party
// does, with sha256sum and openssl alone (the pack's checking script). A
// copy of the pack with one byte of a copied file changed fails the check.

#include "journey.h"

namespace kestrove::journeys {
namespace {

TEST_F(Journey, AnEvidencePackPassesTheOutsideCheckUntilAByteChanges) {
  const fs::path folder = program.dir() / "Night Drive";
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n");
  const fs::path packs = program.dir() / "packs";
  fs::create_directories(packs);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(new_session(folder, "Ada Lovelace"));
  ASSERT_NO_FATAL_FAILURE(sign_take(1, "Rough layout"));
  // Take 2 with the project file changed and a new mix beside it.
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n  <TRACK vox>\n");
  write_file(folder / "Bounces" / "Night Drive mix.wav", std::string(4096, 'w'));
  ASSERT_NO_FATAL_FAILURE(start_take("Vocal comp"));
  ASSERT_TRUE(program.click("button", "Sign this take + 1 audio file"));
  ASSERT_TRUE(wait_for_take(2));
  // A third take, so that take 2 is not simply the newest.
  write_file(folder / "Night Drive.rpp", "<REAPER_PROJECT 0.1 \"7.0\">\n  <TRACK vox2>\n");
  ASSERT_NO_FATAL_FAILURE(sign_take(3, "Second verse"));

  // The dialog lists the takes newest first, each row named by its entry.
  const auto entries = ledger_facts(state(folder).paths.ledger_file);
  ASSERT_EQ(entries.size(), 3u);
  const std::string take_2 = entries[1].entry_id;
  ASSERT_TRUE(program.click("button", "Evidence pack"));
  ASSERT_TRUE(program.wait_for_any("The certificate reads: "));
  ASSERT_TRUE(program.click("take-row", take_2));
  ASSERT_TRUE(program.wait_for_item("take-row-chosen", take_2));
  ASSERT_TRUE(program.wait_for_any("Night Drive mix.wav"));
  shot("evidence-pack-take-2");
  ASSERT_TRUE(program.click("button", "Build pack"));
  ASSERT_TRUE(program.answer_chooser(Chooser::Folder, packs, step_name("folder-chooser")));
  ASSERT_TRUE(program.wait_gone_any("The certificate reads: "));
  fs::path pack;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& e : fs::directory_iterator(packs)) pack = e.path();
        return !pack.empty() && fs::exists(pack / "signature.json");
      },
      "the pack folder"));
  ASSERT_TRUE(wait_for_session_page(folder));
  shot("pack-built");

  // What take 2 held, and nothing of take 3.
  for (const char* name :
       {"certificate.pdf", "ledger.json", "verify.txt", "Night Drive.rpp", "Night Drive mix.wav"}) {
    EXPECT_TRUE(fs::exists(pack / name)) << name;
  }
  EXPECT_EQ(sha256sum(pack / "Night Drive.rpp"), entries[1].files.at(0).sha256);
  EXPECT_NE(sha256sum(pack / "Night Drive.rpp"), sha256sum(folder / "Night Drive.rpp"));
  const Outcome check = pack_check(pack, program.dir());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("Signature Verified Successfully"), std::string::npos)
      << check.output;

  // One byte changed in a copy of the pack's mix.
  const fs::path copy = program.dir() / "pack copy";
  fs::copy(pack, copy, fs::copy_options::recursive);
  {
    std::fstream mix(copy / "Night Drive mix.wav", std::ios::in | std::ios::out | std::ios::binary);
    mix.seekp(2048);
    mix.put('x');
  }
  const Outcome tampered = pack_check(copy, program.dir());
  EXPECT_NE(tampered.status, 0) << tampered.output;
}

}  // namespace
}  // namespace kestrove::journeys
