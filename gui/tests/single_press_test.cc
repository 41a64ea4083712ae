// Presses that start a job which appends to a ledger or creates something
// count once, in the whole window under the headless toolkit: "Sign this
// take", the wizard's "Continue" and "Create" and the evidence pack's "Build
// pack". Each job here answers at once (its slot is emptied in the frame
// that started it), so the button is enabled again for the next press, as it
// is in the program when a take is signed in under a double-click's time.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app_world.h"
#include "dialogs/evidence_pack.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
namespace fs = std::filesystem;

enum class Button { SignThisTake, Continue, Create, BuildPack };

struct Case {
  Button button;
  const char* id;       // the button's id in the item log
  bool enter_confirms;  // Enter presses it too
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

class SinglePress : public AppWorld, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    AppWorld::SetUp();
    settle();
  }

  // Puts the window where the button under test shows, enabled.
  void show_button() {
    App& a = app();
    switch (GetParam().button) {
      case Button::SignThisTake:
      case Button::BuildPack: {
        const fs::path song = world.folder("song");
        testing::write_text(song / "Song.rpp", "<REAPER_PROJECT>");
        world.make_session(song, "Song", 1);
        a.page = Page::session(song.string());
        settle();
        if (GetParam().button == Button::BuildPack) {
          for (int i = 0; i < 3; ++i) picker->answer(world.folder("packs-" + std::to_string(i)));
          open_evidence_pack_dialog(a);
          run_until([&] { return a.evidence_pack.cache.summary.has_value(); }, "the pack summary");
        }
        break;
      }
      case Button::Continue:
        a.new_session.open = true;
        a.new_session.folder = world.folder("new");
        a.new_session.credit_name = "Ada";
        break;
      case Button::Create: {
        const fs::path folder = world.folder("three");
        a.new_session.folder = folder;
        a.new_session.credit_name = "Ada";
        a.keep_or_split.keep_or_split_open = true;
        a.keep_or_split.found_project_files = {folder / "a.rpp", folder / "b.rpp"};
        break;
      }
    }
    run();
    run();
    run();
    const ItemRecord* b = item("button", GetParam().id);
    ASSERT_NE(b, nullptr) << "no button " << GetParam().id;
    ASSERT_TRUE(b->enabled) << GetParam().id;
  }

  // One frame; a job that started in it answers at once: its slot is
  // emptied and counted.
  void frame() {
    run();
    if (app().job_slot.holds_job()) {
      ++started;
      app().job_slot.clear();
      app().job_kind = kNoJob;
    }
  }
  // Where the last frame drew the button: its middle, `dx` points right.
  ImVec2 aim(float dx = 0) {
    const ItemRecord* b = item("button", GetParam().id);
    EXPECT_NE(b, nullptr) << "no button " << GetParam().id;
    if (b == nullptr) return ImVec2(-1, -1);
    return ImVec2((b->min.x + b->max.x) / 2 + dx, (b->min.y + b->max.y) / 2);
  }
  // A press at `at`: the pointer moves there, goes down in the next frame
  // and up in the one after.
  void press(ImVec2 at) {
    ui.mouse_to(at.x, at.y);
    frame();
    ui.mouse_down(true);
    frame();
    ui.mouse_down(false);
    frame();
  }
  void wait_frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  int started = 0;
};

TEST_P(SinglePress, ASecondClickSoonAfterThePressThatStartedAJobDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(show_button());
  // A double-click: the first press starts the job, the second half of the
  // double-click, at the same place, finds the button enabled again and
  // does nothing.
  const ImVec2 first = aim();
  press(first);
  ASSERT_EQ(started, 1) << "the first press started no job";
  press(first);
  EXPECT_EQ(started, 1) << "the second half of a double-click started another job";

  // A single press on the button, aimed again and further along it (not a
  // double-click), within the toolkit's double-click time of the press that
  // started the job: nothing. The presses so far went down 3 frames apart;
  // this one 7 frames (0.12 s) after the first.
  wait_frames(1);
  press(aim(20));
  EXPECT_EQ(started, 1) << "a press 0.12 s after the one that started the job started another";

  // Once that time has passed, a press starts the next job.
  wait_frames(30);
  press(aim());
  EXPECT_EQ(started, 2) << "a deliberate later press was refused";

  if (!GetParam().enter_confirms) return;
  // Enter is a press of the button like a click: not within the toolkit's
  // double-click time of the press that started the job, and then again.
  ui.mouse_to(2, 2);
  ui.key_down(ImGuiKey_Enter, true);
  frame();
  ui.key_down(ImGuiKey_Enter, false);
  frame();
  EXPECT_EQ(started, 2) << "Enter right after the press that started the job started another";
  wait_frames(30);
  ui.key_down(ImGuiKey_Enter, true);
  frame();
  ui.key_down(ImGuiKey_Enter, false);
  frame();
  EXPECT_EQ(started, 3) << "a deliberate Enter was refused";
}

INSTANTIATE_TEST_SUITE_P(Buttons, SinglePress,
                         ::testing::Values(Case{Button::SignThisTake, "sign-this-take", false},
                                           Case{Button::Continue, "Continue", true},
                                           Case{Button::Create, "Create", true},
                                           Case{Button::BuildPack, "Build pack", false}),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.id; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace kestrove::gui
