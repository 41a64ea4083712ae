// Every page and dialog of the window at 1080 × 748, drawn through the
// program's frame over a store whose names, notes and file names run to 300
// characters in Latin, Greek and CJK scripts (one title to 5,000), checked
// from the item log by layout_faults (layout_check.h).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/header.h"
#include "app_world.h"
#include "core/registry.h"
#include "dialogs/dialog_state.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "layout_check.h"
#include "session_world.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class LongNames : public testing::AppWorld {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void SetUp() override {
    AppWorld::SetUp();
    // A session named in Latin, credited in CJK, with notes and files named
    // at length; one named in 5,000 CJK characters without takes; one whose
    // folder is gone.
    latin_ = world.dir() / kLatinFolder / kCjkFolder;
    start_session(latin_, kCjk, kLatin, true);
    const std::string long_file = text_of("Marguerite-strings-take-", 200) + ".wav";
    std::vector<Step> steps;
    for (int i = 0; i < 3; ++i) {
      steps.push_back(Step{EventType::SessionSave,
                           i == 1 ? kGreek : kLatin,
                           {{"C:\\Music\\" + kLatin + "\\" + kLatin + ".als", 4096},
                            {"C:\\Music\\" + long_file, 5u << 20},
                            {"D:\\" + kCjk + ".wav", 7u << 20}},
                           true});
    }
    sign_steps(latin_, steps);

    cjk_ = world.dir() / kCjkFolder;
    start_session(cjk_, kGreek, text_of(kCjk, 5000), true);

    gone_ = world.dir() / (kLatinFolder + "-gone");
    start_session(gone_, kLatin, kLatin, true);
    std::filesystem::remove(gone_ / ".kestrove");

    // Registered long enough ago for the overview to name a session without
    // takes.
    Registry registry = world.registry();
    for (RegistryEntry& row : registry.projects) row.registered_at = "2025-01-01T00:00:00+00:00";
    ASSERT_TRUE(save_registry(world.registry_file(), registry).ok());
  }

  // Frames until the window has nothing more to load or check, then a few
  // more: a dialog that grew takes its place a frame later.
  void settle_all(const std::string& what) {
    run_until(
        [&] {
          App& a = app();
          return !a.job_slot.holds_job() && !a.key_check_receiver && !a.session_loader.loading() &&
                 a.registered_sessions.sessions() != nullptr && !a.session_statuses.checking() &&
                 a.overview_summary.has_value() && running_jobs() == 0;
        },
        what);
    for (int i = 0; i < 3; ++i) run();
  }
  void open_session(const std::filesystem::path& folder) {
    app().page = Page::session(folder.string());
    settle_all("the session " + folder.string() + " to load and verify");
  }

  // The faults of the last frame, at the window's size and at a taller one
  // that shows what lies below the fold.
  void expect_sound(const std::string& what) {
    SCOPED_TRACE(what);
    const auto faults = layout_faults(ui.log.items, ImVec2(1080, 748));
    EXPECT_TRUE(faults.empty()) << what << listed(faults);
    ImGui::GetIO().DisplaySize = ImVec2(1080, 2600);
    for (int i = 0; i < 3; ++i) run();
    const auto tall = layout_faults(ui.log.items, ImVec2(1080, 2600));
    EXPECT_TRUE(tall.empty()) << what << " (tall)" << listed(tall);
    ImGui::GetIO().DisplaySize = ImVec2(1080, 748);
    for (int i = 0; i < 3; ++i) run();
  }

  std::filesystem::path latin_, cjk_, gone_;
};

TEST_F(LongNames, PagesKeepEveryTextInItsPlace) {
  settle_all("the overview's figures");
  expect_sound("overview");
  // A failure whose message names a long folder, in the central banner.
  const std::string failure = "failed to open " + latin_.string() + ": " + kCjk;
  app().status = StatusLine{failure, false, kLatin};
  app().status_from_session_job = false;
  expect_sound("overview with a long failure");
  app().status.reset();
  app().page = Page::all_sessions();
  settle_all("the sessions page");
  expect_sound("all sessions");
  // A theme renamed at length in the theme file (not the one in use).
  ThemeDef& renamed = app().themes_file.themes.at("studio-white");
  ASSERT_NE(theme_name_hash(renamed.name), app().palette.id);
  renamed.name = kLatin;
  renamed.description = kGreek;
  app().page = Page::settings();
  settle_all("the settings page");
  expect_sound("settings");
  open_session(latin_);
  expect_sound("session named in Latin");
  // The same failure in the session page's job notice.
  app().status = StatusLine{failure, false, kLatin};
  app().status_from_session_job = true;
  app().finished_job_kind = job_kind_byte(JobKind::Rename);
  expect_sound("session named in Latin, after a failed job");
  app().status.reset();
  open_session(cjk_);
  expect_sound("session named in CJK");
  open_session(gone_);
  expect_sound("session whose folder is gone");
}

TEST_F(LongNames, DialogsKeepEveryTextInItsPlace) {
  App& a = app();
  StorageReport report;
  report.retention_policy.store_blobs = true;
  report.stored_bytes = 12u << 20;
  for (int i = 0; i < 3; ++i) {
    report.removable_copies.push_back(
        StoredCopy{std::string(64, static_cast<char>('a' + i)),
                   {CopySource{"2026-01-01T00:00:0" + std::to_string(i) + "+00:00",
                               "C:\\Music\\" + (i == 1 ? kCjk : kLatin) + ".wav"}},
                   4u << 20});
  }
  struct Case {
    std::string what;
    std::filesystem::path session;  // the page it opens over
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"rename", latin_,
       [&] {
         a.rename.rename_open = true;
         a.rename.rename_text = kLatin;
       }},
      {"delete history", latin_, [&] { a.delete_history.delete_history_open = true; }},
      {"move machine", latin_,
       [&] {
         a.move_machine.move_machine_open = true;
         a.move_machine.machine_label = kCjk;
       }},
      {"start new key", latin_,
       [&] {
         a.start_new_key.start_new_key_open = true;
         a.start_new_key.new_identity_name = kGreek;
       }},
      {"back up key", latin_, [&] { a.backup_key.backup_key_open = true; }},
      {"restore key", latin_,
       [&] {
         a.restore_key.restore_key_open = true;
         a.restore_key.restore_backup_path =
             world.dir() / (text_of("Marguerite-strings-key-backup-", 240) + ".json");
       }},
      {"restore key, after its job failed", latin_,
       [&] {
         a.restore_key.restore_key_open = true;
         a.dialog_error =
             DialogError{DialogKind::RestoreKey, "failed to read " + latin_.string() + ": " + kCjk};
       }},
      {"include audio", latin_,
       [&] {
         a.audio_confirm.audio_confirm_open = true;
         a.audio_confirm.changed_audio_files = {latin_ / (text_of("Marguerite-", 240) + ".wav"),
                                                latin_ / (kCjkFolder + ".wav")};
         a.audio_confirm.audio_file_checked = {true, false};
         a.audio_confirm.pending_take_description = kLatin;
       }},
      {"storage and trim copies", latin_,
       [&] {
         a.storage.storage_dialog_open = true;
         a.storage_report = report;
         a.trim_copies.trim_copies_open = true;
       }},
      {"evidence pack", latin_,
       [&] {
         a.evidence_pack.evidence_pack_open = true;
         a.evidence_pack.selected_checkpoint.reset();
         run_until([&] { return a.evidence_pack.cache.summary.has_value(); }, "the take's summary");
       }},
      {"help", latin_, [&] { a.help.help_open = true; }},
      {"about", latin_, [&] { a.about.about_open = true; }},
      {"new session, step 1", latin_,
       [&] {
         a.new_session.open = true;
         a.new_session.folder = latin_;
         a.new_session.credit_name = kCjk;
         a.new_session.session_name = kLatin;
       }},
      {"new session, step 2", latin_,
       [&] {
         a.keep_or_split.keep_or_split_open = true;
         a.new_session.folder = latin_;
         a.keep_or_split.found_project_files = {latin_ / (text_of("Marguerite-", 240) + ".als"),
                                                latin_ / (kCjkFolder + ".rpp"),
                                                latin_ / "Song.rpp"};
         a.keep_or_split.split_choice = 1;
         a.keep_or_split.subdirectory_name = kLatin;
       }},
      {"remove session", gone_, [&] { a.remove_session.remove_session_open = true; }},
  };
  for (const Case& c : cases) {
    if (a.page != Page::session(c.session.string())) open_session(c.session);
    c.open();
    settle_all(c.what);
    expect_sound(c.what);
    // Closed again, with nothing kept for the next.
    a.rename.rename_open = a.delete_history.delete_history_open = a.move_machine.move_machine_open =
        a.start_new_key.start_new_key_open = a.backup_key.backup_key_open =
            a.restore_key.restore_key_open = a.audio_confirm.audio_confirm_open =
                a.storage.storage_dialog_open = a.trim_copies.trim_copies_open =
                    a.evidence_pack.evidence_pack_open = a.help.help_open = a.about.about_open =
                        a.new_session.open = a.keep_or_split.keep_or_split_open =
                            a.remove_session.remove_session_open = false;
    a.storage_report.reset();
    a.dialog_error.reset();
    for (int i = 0; i < 3; ++i) run();
  }
}

// A history row's title is the row's own words: a long signer name gives
// way to it, not the other way round.
TEST_F(LongNames, HistoryTitlesStayWhole) {
  ImGui::GetIO().DisplaySize = ImVec2(1080, 2600);
  open_session(latin_);
  std::vector<std::string> titles;
  for (const ItemRecord& r : ui.log.items) {
    if (r.kind == "label" && r.id == "row-title") titles.push_back(r.text);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Take 3 signed", "Take 2 signed", "Take 1 signed"}));
}

// The header's key chip and the attention badge, with a long name and a
// count of several digits.
TEST(LongNamesHeader, ChipAndBadgeStayInTheirPlaces) {
  Headless ui;
  for (const std::size_t count :
       {std::size_t{7}, std::size_t{12}, std::size_t{1234}, std::size_t{123456}}) {
    for (const std::string& name : {std::string("Ada"), kLatin, kCjk}) {
      for (const std::uint8_t presence : {kKeyPresent, kKeyMissing}) {
        SCOPED_TRACE(std::to_string(count) + " " + name.substr(0, 12));
        HeaderInputs in;
        in.palette = resolve_theme(builtin_themes(), "tape-room");
        in.key_presence = presence;
        in.attention_count = count;
        in.key_holder = name;
        ui.window_frame([&] { draw_header_bar(ImVec2(0, 0), ImVec2(1080, kHeaderHeight), in); });
        const auto faults = layout_faults(ui.log.items, ImVec2(1080, 748));
        EXPECT_TRUE(faults.empty()) << listed(faults);
        const ItemRecord* badge = ui.log.find("badge");
        ASSERT_NE(badge, nullptr);
        const ImVec2 digits = text_size(badge->text, font(FontFace::ExtraBold, 10.5f));
        EXPECT_EQ(badge->text, std::to_string(count));
        EXPECT_LE(digits.x, badge->max.x - badge->min.x - 4) << "the digits fill their badge";
        // The name shows whole when it fits, else cut with its whole self on hover.
        if (presence == kKeyPresent) {
          const ItemRecord* shown = nullptr;
          for (const ItemRecord& r : ui.log.items) {
            if (r.kind == "label" && !r.text.empty() &&
                name.starts_with(r.text.substr(0, std::min<std::size_t>(r.text.size(), 3)))) {
              shown = &r;
            }
          }
          ASSERT_NE(shown, nullptr);
          if (shown->text != name) {
            EXPECT_EQ(shown->tooltip, name);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrove::gui
