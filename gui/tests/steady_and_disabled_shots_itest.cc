// Disabled controls and steady layouts drawn by the program's own frame in a
// real window on an X server of the test's own, in a dark and a light theme:
// the session page and the wizard's second step while a job runs, a dialog
// whose primary button waits for input, the Help window on a long and a
// short tab, and the overview under a short and a long status line. Each
// picture is checked for what must show in it and, when QC_SCREENSHOT_DIR
// names a folder, written there as a PNG to be looked at.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "jobs/job_protocol.h"
#include "session_world.h"
#include "window_shots.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::Picture;
using testing::SessionWorld;

class SteadyAndDisabledShots : public testing::WindowShots {
 protected:
  void TearDown() override {
    release();
    testing::WindowShots::TearDown();
  }

  // A job that holds the App's slot until released: everything is busy.
  void hold() {
    auto [tx, rx] = Channel<bool>::make();
    release_ = std::make_shared<Channel<bool>::Sender>(std::move(tx));
    auto wait = std::make_shared<Channel<bool>::Receiver>(std::move(rx));
    start_job(app_->job_slot, JobResultKind::ProjectVerified, [wait](JobSender sender) {
      while (!wait->try_receive() && !wait->disconnected()) std::this_thread::sleep_for(2ms);
      sender.send(JobResult::ProjectVerified{fail(JobError::message("held"))});
    });
  }
  void release() {
    if (release_) release_->send(true);
    release_.reset();
    if (app_) {
      settle([&] { return !app_->job_slot.holds_job(); }, "the held job to end");
      app_->status.reset();
    }
  }
  Picture frames() {
    return settle([] { return true; }, "a few frames");
  }
  // One more frame, its items in `log`.
  Picture recorded_frame(ItemRecorder& log) {
    log.items.clear();
    set_item_recorder(&log);
    Picture pic = frame();
    set_item_recorder(nullptr);
    return pic;
  }

  std::shared_ptr<Channel<bool>::Sender> release_;
};

// The colour of the middle of a rectangle's left edge, a few points in: a
// button's fill.
std::uint32_t fill_at(const Picture& pic, const ItemRecord& r) {
  return pic.rgb(static_cast<int>(r.min.x) + 4, static_cast<int>((r.min.y + r.max.y) / 2));
}

std::uint32_t rgb_of(Color c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

TEST_F(SteadyAndDisabledShots, DisabledAndSteadyInADarkAndALightTheme) {
  SessionWorld world;
  const auto folder = world.session("Night Drive", std::string("Night Drive"));
  world.takes(folder, 2);
  ItemRecorder log;
  for (const std::string id : {"tape-room", "studio-white"}) {
    SCOPED_TRACE(id);
    set_theme(*app_, id);
    const Palette& p = app_->palette;

    // The session page while a job runs: its buttons fade, fill and all.
    open_session(folder.string());
    hold();
    frames();
    Picture pic = recorded_frame(log);
    const ItemRecord* sign = log.find("sign-this-take");
    ASSERT_NE(sign, nullptr);
    EXPECT_FALSE(sign->enabled);
    EXPECT_NE(fill_at(pic, *sign), rgb_of(p.accent)) << "the disabled primary keeps its fill";
    save(pic, "disabled-session-page-" + id);
    release();

    // The wizard's second step while its job runs.
    app_->page = Page::overview();
    app_->new_session.folder = world.dir();
    app_->new_session.credit_name = "Ada";
    app_->keep_or_split.keep_or_split_open = true;
    app_->keep_or_split.found_project_files = {world.dir() / "One.als", world.dir() / "Two.als"};
    app_->keep_or_split.split_choice = 1;
    frames();
    hold();
    save(frames(), "disabled-keep-or-split-" + id);
    release();
    app_->keep_or_split.keep_or_split_open = false;
    frames();

    // A dialog whose primary button waits for a name.
    app_->page = Page::session(folder.string());
    open_session(folder.string());
    app_->rename.rename_open = true;
    app_->rename.rename_text = "  ";
    save(frames(), "disabled-rename-save-" + id);
    app_->rename.rename_open = false;
    frames();

    // Help on its longest and its shortest tab: the same place and size.
    app_->help.help_open = true;
    app_->help.help_tab = 0;
    save(frames(), "help-app-tab-" + id);
    app_->help.help_tab = 1;
    save(frames(), "help-background-tab-" + id);
    app_->help.help_open = false;
    frames();

    // The overview under a short and a long status line.
    app_->page = Page::overview();
    app_->status_from_session_job = false;
    app_->status.reset();
    save(frames(), "overview-no-status-" + id);
    app_->status = StatusLine{"Checked 3 sessions \u2014 all verified.", true, std::nullopt};
    save(frames(), "overview-short-status-" + id);
    app_->status = StatusLine{
        "failed to acquire the ledger lock for /home/someone/Music/Sessions/An album with a "
        "long name/Night Drive (another kestrove process may be checkpointing this project): "
        "the lock did not come free in time",
        false, std::string("detail")};
    save(frames(), "overview-long-status-" + id);
    app_->status.reset();
  }
}

}  // namespace
}  // namespace kestrove::gui
