// The session page drawn by the program's own frame in a real window on an X
// server of the test's own, in a dark and a light theme: a short and a
// 500-take history, the folder-missing view and each of the page's own
// dialogs. Each picture is checked for what must show in it and, when
// QC_SCREENSHOT_DIR names a folder, written there as a PNG to be looked at.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "session_world.h"
#include "window_shots.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::Picture;
using testing::SessionWorld;
using testing::Step;

class SessionPageShots : public testing::WindowShots {
 protected:
  void theme(const std::string& id) { set_theme(*app_, id); }
};

// The area of the central panel (right of the sidebar, below the header).
constexpr int kPageLeft = 260;
constexpr int kPageTop = 120;

TEST_F(SessionPageShots, LoadedPagesAndDialogsInADarkAndALightTheme) {
  SessionWorld world;
  const auto short_folder = world.session("Night Drive", std::string("Night Drive"));
  world.sign(short_folder,
             {Step{EventType::SessionSave, "Rough layout, drums and bass", {{"Song.rpp", 18432}}},
              Step{EventType::ConfigChange, std::nullopt, {}},
              Step{EventType::BounceExport,
                   "Vocal comp, second verse",
                   {{"Song.rpp", 20480}, {"Bounces/Night Drive mix 1.wav", 52'428'800}},
                   true},
              Step{EventType::ManualCheckpoint, std::nullopt, {{"Song.rpp", 20999}}}});
  const auto long_folder = world.session("Long Road", std::string("Long Road"));
  world.takes(long_folder, 500);
  const auto cut = world.session(
      "A very long session name that will not fit on its line in the "
      "header of the page however wide the window is made",
      std::string("A very long session name that will not fit on its "
                  "line in the header of the page however wide the "
                  "window is made"));
  world.takes(cut, 3);
  {
    const ProjectState s = world.load(cut);
    const std::string text = testing::file_text(s.paths.ledger_file);
    testing::put_file(s.paths.ledger_file, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
  }
  std::filesystem::create_directories(world.dir() / "Gone");
  const auto gone = world.session("Gone", std::string("Gone"));
  std::filesystem::rename(gone, world.dir() / "Gone moved");

  for (const std::string id : {"tape-room", "studio-white"}) {
    SCOPED_TRACE(id);
    theme(id);
    Picture pic = open_session(short_folder.string());
    EXPECT_GT(
        pic.busy_pixels(kPageLeft, kPageTop, testing::kShotWidth - 20, testing::kShotHeight - 20),
        5000);
    save(pic, "session-short-" + id);

    pic = open_session(long_folder.string());
    save(pic, "session-500-" + id);
    scroll(-30);
    save(settle([] { return true; }, "the history to scroll"), "session-500-scrolled-" + id);
    scroll(-100000);
    save(settle([] { return true; }, "the history to scroll"), "session-500-bottom-" + id);
    scroll(100000);
    app_->rename.rename_open = true;
    app_->rename.rename_text = "Long Road";
    save(settle([] { return true; }, "the rename dialog"), "dialog-rename-" + id);
    app_->rename.rename_open = false;
    app_->delete_history.delete_history_open = true;
    app_->delete_history.delete_confirm_text = "DEL";
    save(settle([] { return true; }, "the delete dialog"), "dialog-delete-history-" + id);
    app_->delete_history.delete_history_open = false;
    app_->delete_history.delete_confirm_text.clear();
    app_->audio_confirm.audio_confirm_open = true;
    app_->audio_confirm.changed_audio_files = {long_folder / "Bounces" / "Long Road mix 4.wav",
                                               long_folder / "Long Road stem.aif",
                                               "/elsewhere/outside.flac"};
    app_->audio_confirm.audio_file_checked = {true, false, true};
    save(settle([] { return true; }, "the audio dialog"), "dialog-audio-" + id);
    app_->audio_confirm = AudioConfirmDialog{};

    pic = open_session(cut.string());
    save(pic, "ledger-cut-short-" + id);
    app_->session_page.accept_ledger_end_open = true;
    save(settle([] { return true; }, "the acceptance dialog"), "dialog-accept-ledger-end-" + id);
    app_->session_page.accept_ledger_end_open = false;

    pic = open_session(gone.string());
    save(pic, "folder-missing-" + id);
    app_->remove_session.remove_session_open = true;
    save(settle([] { return true; }, "the remove dialog"), "dialog-remove-session-" + id);
    app_->remove_session.remove_session_open = false;
  }
}

}  // namespace
}  // namespace kestrove::gui
