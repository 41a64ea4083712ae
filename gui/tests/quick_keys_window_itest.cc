// Shortcuts typed faster than the window draws, in the real program on an X
// server of the test's own: xdotool presses and releases Ctrl and A without
// a pause, so both land between two frames, as they do when a frame takes
// long on a busy machine. The frame must still see
// Ctrl held with the A: Ctrl+A selects the whole field, and BackSpace then
// empties it, which turns the wizard's "Continue" off again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program_driver.h"

namespace kestrove::gui {
namespace {

using testing::ProgramDriver;
namespace fs = std::filesystem;

TEST(QuickKeys, CtrlAInAFieldSelectsAllOfIt) {
  if (std::getenv("QC_TEST_DISPLAY") == nullptr) {
    GTEST_SKIP() << "needs an X server of its own (OWN_DISPLAY)";
  }
  ProgramDriver program;
  const fs::path folder = program.dir() / "Night Drive";
  fs::create_directories(folder);
  ASSERT_TRUE(program.start("tape-room"));
  ASSERT_TRUE(program.click("button", "New session"));
  ASSERT_TRUE(program.wait_for_item("label", "Start signing a session"));
  program.answer_picker(folder);
  ASSERT_TRUE(program.click("button", "Browse"));
  ASSERT_TRUE(program.wait_for_item("label", folder.string()));
  const auto continue_enabled = [](bool enabled) {
    return [enabled](const auto& items) {
      const auto b = ProgramDriver::find(items, "button", "Continue");
      return b && b->enabled == enabled;
    };
  };

  ASSERT_TRUE(program.click("field", "##credit-name"));
  ASSERT_TRUE(program.type("Ada Lovelace"));
  ASSERT_TRUE(program.wait_for(continue_enabled(true), "\"Continue\" with a credit name"));
  program.let_input_land();
  for (int round = 0; round < 3; ++round) {
    // All four key events at once, as a frame that took long sees them;
    // then a pause, so that BackSpace comes in a later frame.
    ASSERT_EQ(testing::run_program({"xdotool", "key", "--delay", "0", "ctrl+a"}), 0);
    program.let_input_land();
    ASSERT_TRUE(program.key("BackSpace"));
    ASSERT_TRUE(program.wait_for(continue_enabled(false), "the field emptied by Ctrl+A, BackSpace"))
        << "round " << round;
    ASSERT_TRUE(program.type("Ada"));
    ASSERT_TRUE(program.wait_for(continue_enabled(true), "\"Continue\" with a credit name again"));
    program.let_input_land();  // the last letters too
  }
}

}  // namespace
}  // namespace kestrove::gui
