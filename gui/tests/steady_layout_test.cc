// Nothing moves under the pointer, under the headless toolkit: the Help
// window keeps its place and size as its tabs change, a dialog keeps its
// place while a message appears in it and goes again, and the status line
// takes no room from the page it shows over.

#include <gtest/gtest.h>

#include <string>

#include "app_world.h"
#include "dialog_harness.h"
#include "dialogs/help.h"
#include "dialogs/new_session_form.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
using testing::DialogHarness;
using testing::Headless;

TEST(SteadyLayout, HelpKeepsItsPlaceAndSizeAcrossItsTabs) {
  Headless ui;
  const Palette p = resolve_theme(builtin_themes(), "tape-room");
  HelpDialog help;
  help.help_open = true;
  auto draw = [&] {
    ui.frame([&] {
      if (show_help_dialog(help, p)) help.help_open = false;
    });
  };
  for (int i = 0; i < 3; ++i) draw();
  const ItemRecord app_tab = *ui.log.find("App");
  const ItemRecord close = *ui.log.find("Close");
  for (const char* tab : {"Background Service", "Evidence", "App", "Background Service"}) {
    ui.click(*ui.log.find(tab), draw);
    draw();
    draw();
    ASSERT_TRUE(help.help_open);
    EXPECT_FLOAT_EQ(ui.log.find("App")->min.y, app_tab.min.y) << "the tab row moved on " << tab;
    EXPECT_FLOAT_EQ(ui.log.find("Close")->min.y, close.min.y) << "the footer moved on " << tab;
    EXPECT_FLOAT_EQ(ui.log.find("Close")->min.x, close.min.x) << tab;
  }
}

TEST(SteadyLayout, ADialogKeepsItsPlaceWhileAMessageComesAndGoes) {
  // The first step of the wizard says "Working…" under its fields while a
  // job runs.
  jobtest::TakeWorld world;
  DialogHarness h([](App& app, const std::string&) {
    if (app.new_session.open && show_new_session_form_dialog(app)) app.new_session.open = false;
  });
  h.app.new_session.open = true;
  h.frames(3);
  const ItemRecord kicker = *h.text("STEP 1 / 2");
  h.hold_slot();
  h.frames(3);
  ASSERT_TRUE(h.shows("Working\u2026"));
  EXPECT_FLOAT_EQ(h.text("STEP 1 / 2")->min.y, kicker.min.y) << "the dialog moved";
  const ItemRecord cancel = *h.find("Cancel");
  h.release_slot();
  h.frames(3);
  ASSERT_FALSE(h.shows("Working\u2026"));
  EXPECT_FLOAT_EQ(h.text("STEP 1 / 2")->min.y, kicker.min.y) << "the dialog moved";
  EXPECT_FLOAT_EQ(h.find("Cancel")->min.y, cancel.min.y) << "the footer moved";
}

class StatusOverPages : public AppWorld {
 protected:
  void SetUp() override {
    AppWorld::SetUp();
    settle();
  }
};

TEST_F(StatusOverPages, TheStatusLineTakesNoRoomFromThePage) {
  struct PageCase {
    Page page;
    const char* landmark;  // the first text of the page
  };
  const PageCase pages[] = {{Page::overview(), "STUDIO OVERVIEW"},
                            {Page::settings(), "SETTINGS"},
                            {Page::all_sessions(), "YOUR CATALOGUE"}};
  const std::string long_message =
      "failed to acquire the ledger lock for " + std::string(40, 'x') + "/" + std::string(40, 'y') +
      "/ledger.jsonl (another kestrove process may be checkpointing " +
      "this project): the lock is held by another process and did not come free in time";
  for (const PageCase& c : pages) {
    app().page = c.page;
    app().status.reset();
    run();
    run();
    const ItemRecord* landmark = item("label", c.landmark);
    ASSERT_NE(landmark, nullptr) << c.landmark;
    const float top = landmark->min.y;
    for (const std::string& message :
         {std::string("Checked 3 sessions \u2014 all verified."), long_message}) {
      app().status = StatusLine{message, false, std::string("one\ntwo")};
      run();
      run();
      EXPECT_FLOAT_EQ(item("label", c.landmark)->min.y, top)
          << c.landmark << " moved under a status of " << message.size() << " bytes";
      // The whole message and its detail show on hover when it is cut.
      const ItemRecord* banner = nullptr;
      for (const ItemRecord& r : ui.log.items) {
        if (r.kind == "label" && r.font_size == 15 && r.max.y <= top &&
            r.text.substr(0, 10) == message.substr(0, 10)) {
          banner = &r;
        }
      }
      ASSERT_NE(banner, nullptr) << "no status line above " << c.landmark;
      EXPECT_LE(banner->max.y - banner->min.y, 16) << "the status line takes several lines";
    }
  }
}

}  // namespace
}  // namespace kestrove::gui
