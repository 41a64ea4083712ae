// Nothing moves under the pointer, under the headless toolkit: the Help
// window keeps its place and size as its tabs change, a dialog keeps its
// place while a message appears in it and goes again, the status line
// takes no room from the page it shows over, and the sign-this-take panel
// stays where it is while a take runs and after it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app_world.h"
#include "dialog_harness.h"
#include "dialogs/help.h"
#include "dialogs/new_session_form.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
using testing::DialogHarness;
using testing::Headless;
namespace fs = std::filesystem;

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

// "Sign this take" is where the user clicked it while the take runs and
// once it is signed, every frame through: the job's notice comes and goes
// in a place of its own, the button reads "Signing" at the same size, the
// files the first take covers appear above the panel without pushing it
// down, and a page that comes to need scrolling keeps its width.
class SignPanelInPlace : public AppWorld {
 protected:
  void SetUp() override {
    AppWorld::SetUp();
    song = world.folder("song");
    testing::write_text(song / "Song.rpp", "<REAPER_PROJECT>");
    fs::last_write_time(song / "Song.rpp",
                        fs::last_write_time(song / "Song.rpp") - std::chrono::minutes(1));
    world.make_session(song, "Song", 0);
    app().page = Page::session(song.string());
    settle();
  }

  ItemRecord sign_button() const {
    const ItemRecord* b = item("button", "sign-this-take");
    EXPECT_NE(b, nullptr) << "no sign button";
    return b ? *b : ItemRecord{};
  }

  // Presses the button, then checks its rectangle in every frame until the
  // take is signed and its history checked; true when the take was signed.
  void take_in_place(const std::string& when) {
    const std::size_t entries = world_entries();
    const ItemRecord before = sign_button();
    ASSERT_TRUE(before.enabled) << when;
    const ImVec2 at((before.min.x + before.max.x) / 2, (before.min.y + before.max.y) / 2);
    int moved = 0;
    auto frame = [&](const char* phase) {
      run();
      const ItemRecord now = sign_button();
      if (now.min.x != before.min.x || now.min.y != before.min.y || now.max.x != before.max.x ||
          now.max.y != before.max.y) {
        if (moved++ < 3) {
          ADD_FAILURE() << when << ", " << phase << ": the button moved from (" << before.min.x
                        << ", " << before.min.y << ")-(" << before.max.x << ", " << before.max.y
                        << ") to (" << now.min.x << ", " << now.min.y << ")-(" << now.max.x << ", "
                        << now.max.y << ")";
        }
      }
    };
    ui.mouse_to(at.x, at.y);
    frame("pointed at");
    ui.mouse_down(true);
    frame("pressed");
    ui.mouse_down(false);
    frame("released");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool signing_seen = false;
    for (;;) {
      frame("while the take runs and after");
      signing_seen = signing_seen || sign_button().text == "Signing";
      const App& a = app();
      if (world_entries() > entries && !a.job_slot.holds_job() && running_jobs() == 0 &&
          !a.pending_verification && a.loaded_session_folder && a.finished_job_kind != kNoJob &&
          sign_button().enabled) {
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << when << ": waited 20 s for the take and the check after it";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 5; ++i) frame("settled");
    EXPECT_TRUE(signing_seen) << when << ": the button never read \"Signing\"";
    ASSERT_EQ(world_entries(), entries + 1) << when;
  }

  std::size_t world_entries() { return load_project_state(song).value().ledger.entries.size(); }

  fs::path song;
};

TEST_F(SignPanelInPlace, TheFirstTakeAndATakeWithoutANoticeLeaveTheButtonWhereItWas) {
  // The first take: the files it covers show above the panel afterwards.
  ASSERT_EQ(item("chip", "covered-file"), nullptr);
  ASSERT_NO_FATAL_FAILURE(take_in_place("the first take"));
  // They stand just above the panel, within a scroll of the page.
  const ItemRecord sign = sign_button();
  ui.mouse_to(sign.min.x - 200, sign.max.y + 40);
  ImGui::GetIO().MouseWheel = 5;
  run();
  run();
  run();
  const ItemRecord* chip = item("chip", "covered-file");
  ASSERT_NE(chip, nullptr) << "the covered file is not within reach";
  EXPECT_EQ(chip->text, "Song.rpp");
  EXPECT_LT(chip->max.y, sign_button().min.y);

  // Away and back through the header: the page shows no notice until the
  // next take's.
  app().page = Page::overview();
  app().status.reset();
  run();
  run();
  app().page = Page::session(song.string());
  run();
  run();
  ASSERT_EQ(item("card", "notice-card"), nullptr);
  ASSERT_NO_FATAL_FAILURE(take_in_place("a take with no notice showing before it"));
  EXPECT_NE(item("card", "notice-card"), nullptr);
}

}  // namespace
}  // namespace kestrove::gui
