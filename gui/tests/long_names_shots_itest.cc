// Names of 300 characters in Latin, Greek and CJK scripts, drawn by the
// program's own frame in a real window on an X server of the test's own, in a
// dark and a light theme: the overview (with an attention count of four
// digits), a session page, a session of 20,000 covered files and the evidence
// and restore dialogs. Each frame's item log is checked by layout_faults and,
// when QC_SCREENSHOT_DIR names a folder, the picture is written there as a
// PNG to be looked at.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layout_check.h"
#include "session_world.h"
#include "window_shots.h"

namespace kestrove::gui {
namespace {

using namespace testing;

class LongNameShots : public WindowShots {
 protected:
  // One frame with the item log on; the picture, and the log's faults.
  Picture checked_frame(const std::string& what) {
    log_.items.clear();
    set_item_recorder(&log_);
    Picture pic = frame();
    set_item_recorder(nullptr);
    const auto faults = layout_faults(log_.items, ImVec2(kShotWidth, kShotHeight));
    EXPECT_TRUE(faults.empty()) << what << listed(faults);
    return pic;
  }

  ItemRecorder log_;  // the last checked frame's
};

TEST_F(LongNameShots, PagesAndDialogsInADarkAndALightTheme) {
  SessionWorld world;
  const auto latin = world.dir() / kLatinFolder / kCjkFolder;
  start_session(latin, kCjk, kLatin, true);
  std::vector<Step> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(
        Step{EventType::SessionSave,
             i == 1 ? kGreek : kLatin,
             {{"C:\\Music\\" + kLatin + ".als", 4096},
              {"C:\\Music\\" + text_of("Marguerite-strings-take-", 200) + ".wav", 5u << 20},
              {"D:\\" + kCjk + ".wav", 7u << 20}},
             true});
  }
  sign_steps(latin, steps);
  const auto many = world.dir() / "Many files";
  start_session(many, kGreek, kGreek, true);
  Step huge{EventType::SessionSave, "Every bounce of the album", {}, false};
  for (int i = 0; i < 20000; ++i) {
    huge.files.push_back({"Bounces\\take-" + std::to_string(100000 + i) + ".wav", 1u << 20});
  }
  sign_steps(many, {huge});

  for (const std::string id : {"tape-room", "studio-white"}) {
    SCOPED_TRACE(id);
    set_theme(*app_, id);
    app_->page = Page::overview();
    settle(
        [&] {
          return app_->overview_summary.has_value() && !app_->job_slot.holds_job() &&
                 app_->registered_sessions.sessions() != nullptr &&
                 !app_->session_statuses.checking();
        },
        "the overview's figures");
    save(checked_frame("overview"), "long-overview-" + id);

    open_session(latin.string());
    save(checked_frame("session"), "long-session-" + id);
    // The attention count of four digits on the header's badge.
    std::vector<AttentionItem>& attention = app_->overview_summary->attention;
    if (!attention.empty()) attention.resize(1234, attention.front());
    save(checked_frame("session with 1234 to look at"), "long-session-badge-" + id);

    app_->restore_key.restore_key_open = true;
    app_->restore_key.restore_backup_path =
        world.dir() / (text_of("Marguerite-strings-key-backup-", 240) + ".json");
    settle([] { return true; }, "the restore dialog");
    save(checked_frame("restore dialog"), "long-dialog-restore-" + id);
    app_->restore_key.restore_key_open = false;
    app_->restore_key.restore_backup_path.reset();

    app_->evidence_pack.evidence_pack_open = true;
    app_->evidence_pack.selected_checkpoint.reset();
    settle([&] { return app_->evidence_pack.cache.summary.has_value(); }, "the take's summary");
    save(checked_frame("evidence dialog"), "long-dialog-evidence-" + id);
    app_->evidence_pack.evidence_pack_open = false;

    Picture pic = open_session(many.string());
    EXPECT_GT(pic.busy_pixels(260, 120, kShotWidth - 20, kShotHeight - 20), 5000);
    save(checked_frame("20,000 covered files"), "long-session-many-files-" + id);
    const ItemRecord* sign = log_.find_text("Sign this take");
    ASSERT_NE(sign, nullptr);
    EXPECT_TRUE(sign->visible);
    EXPECT_LE(sign->max.y, kShotHeight) << "the sign panel is out of reach";
  }
}

}  // namespace
}  // namespace kestrove::gui
