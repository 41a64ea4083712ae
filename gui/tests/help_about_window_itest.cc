// Help and About in the real program, on an X server of the test's own,
// driven with xdotool and watched through the program's item log: the header
// opens Help, its three tabs switch, Escape closes it; "about" posted on the
// command queue at start opens About. In a dark and a light theme; with
// QC_SCREENSHOT_DIR set, each state is also written there as a PNG file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "dialogs/help.h"
#include "program_driver.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;

class HelpAboutWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr) {
      GTEST_SKIP() << "needs an X server of its own (OWN_DISPLAY in CMakeLists.txt)";
    }
  }
  // Whether exactly the tab `name` is drawn in the accent colour.
  static bool only_selected(const std::vector<LoggedItem>& items, const std::string& name,
                            const std::string& accent) {
    int tabs = 0;
    for (const LoggedItem& i : items) {
      if (i.kind != "tab") continue;
      ++tabs;
      if ((i.id == name) != (i.color == accent)) return false;
    }
    return tabs == 3;
  }

  ProgramDriver program;
};

TEST_P(HelpAboutWindow, HelpTabsSwitchAndEscapeClosesIt) {
  const std::string theme = GetParam();
  ASSERT_TRUE(program.start(theme));
  ASSERT_TRUE(program.wait_for_item("icon_button", "help"));
  ASSERT_TRUE(program.click("icon_button", "help"));
  ASSERT_TRUE(program.wait_for_item("label", "How this works"));
  const std::string accent = testing::log_color(program.palette().accent);
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) { return only_selected(items, "App", accent); }, "the App tab"));
  EXPECT_TRUE(program.find("label", "SESSIONS").has_value()) << "the App tab's first topic";
  program.screenshot("help-app-" + theme);

  for (const char* tab : {"Background Service", "Evidence"}) {
    ASSERT_TRUE(program.click("tab", tab));
    ASSERT_TRUE(
        program.wait_for([&](const auto& items) { return only_selected(items, tab, accent); },
                         std::string("the tab \"") + tab + "\" to be chosen"));
    program.screenshot(std::string("help-") + (tab[0] == 'B' ? "background" : "evidence") + "-" +
                       theme);
  }
  EXPECT_TRUE(program.find("label", "WHAT'S IN A PACK").has_value());

  ASSERT_TRUE(program.key("Escape"));
  ASSERT_TRUE(program.wait_until_gone("label", "How this works"));
  EXPECT_FALSE(program.find("tab", "App").has_value());
}

TEST_P(HelpAboutWindow, AboutOpensFromTheCommandQueue) {
  const std::string theme = GetParam();
  ASSERT_TRUE(program.start(theme, "about"));
  // Shown, and once it has found its size, centred in the window.
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        const auto kicker = ProgramDriver::find(items, "label", "ABOUT");
        const auto close = ProgramDriver::find(items, "button", "Close");
        return kicker && close && ProgramDriver::find(items, "label", "Quillcast") &&
               std::abs((kicker->min_x + close->max_x) / 2 - 540) < 3;
      },
      "About, centred"));
  program.screenshot("about-" + theme);
  ASSERT_TRUE(program.key("Escape"));
  ASSERT_TRUE(program.wait_until_gone("label", "ABOUT"));
}

INSTANTIATE_TEST_SUITE_P(Themes, HelpAboutWindow, ::testing::Values("tape-room", "studio-white"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 't' ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace kestrove::gui
