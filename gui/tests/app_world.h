#pragma once
// The whole window under the headless toolkit, over a private store: an App
// made by create_app, frames of update_app_frame, clicks on what the item log
// shows, the folder picker replaced by scripted answers, and the job world
// (KESTROVE_HOME, an in-memory credential store, captured output).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/create_app.h"
#include "app/frame.h"
#include "harness.h"
#include "job_test_util.h"
#include "jobs/job_tracker.h"
#include "platform/file_dialogs_fake.h"

namespace kestrove::gui::testing {

class AppWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    picker = dialogs.get();
    set_file_dialogs(std::move(dialogs));
  }
  void TearDown() override {
    app_.reset();
    EXPECT_TRUE(wait_for_jobs(std::chrono::seconds(10))) << "background work still running";
    set_file_dialogs(nullptr);
  }

  App& app() {
    if (!app_) {
      CreateAppOptions options;
      options.load_fonts = false;
      options.settings_folder_override =
          std::optional<std::filesystem::path>(world.dir() / "settings");
      app_ = create_app(options);
    }
    return *app_;
  }

  // The program started again over the same store and settings: a new App,
  // once the old one's background work has ended.
  void restart() {
    app_.reset();
    ASSERT_TRUE(wait_for_jobs(std::chrono::seconds(10))) << "background work still running";
  }

  // One frame of the whole window.
  void run() {
    App& a = app();
    ui.frame([&] { update_app_frame(a); });
  }

  // Frames until `done` holds, for at most ten seconds.
  void run_until(const std::function<bool()>& done, const std::string& what) {
    ASSERT_TRUE(ui.frames_until([&] { run(); }, done, what, std::chrono::seconds(10)));
  }

  // Frames until no job, no background work and no folder check runs.
  void settle() {
    run_until(
        [&] {
          App& a = app();
          return !a.job_slot.holds_job() && !a.session_statuses.checking() &&
                 !a.registered_sessions.reading() && a.registered_sessions.sessions() != nullptr &&
                 running_jobs() == 0;
        },
        "the window to settle");
    run();
  }

  // The first item of the last frame with this kind and id (or text).
  const ItemRecord* item(std::string_view kind, std::string_view id_or_text) const {
    for (const ItemRecord& r : ui.log.items) {
      if (r.kind == kind && (r.id == id_or_text || r.text == id_or_text)) return &r;
    }
    return nullptr;
  }
  // Clicks the n-th item (from 0) with this kind and id.
  void click_nth(std::string_view kind, std::string_view id, std::size_t n) {
    run();
    run();
    const auto found = items(kind, id);
    ASSERT_LT(n, found.size()) << "no " << kind << " \"" << id << "\" number " << n;
    click_at(
        ImVec2((found[n]->min.x + found[n]->max.x) / 2, (found[n]->min.y + found[n]->max.y) / 2));
  }
  std::vector<const ItemRecord*> items(std::string_view kind, std::string_view id) const {
    std::vector<const ItemRecord*> out;
    for (const ItemRecord& r : ui.log.items) {
      if (r.kind == kind && r.id == id) out.push_back(&r);
    }
    return out;
  }
  bool shows(std::string_view text) const { return ui.log.find_text(text) != nullptr; }

  // A click at the middle of an item: the pointer moves there, then a press
  // and a release in the frames after.
  void click_at(ImVec2 at) {
    ui.click_at(at, [&] { run(); });
  }
  // An auto-sized dialog settles its place a frame after its size changes:
  // the item is looked up once it stands still.
  void click(std::string_view kind, std::string_view id_or_text) {
    run();
    run();
    const ItemRecord* r = item(kind, id_or_text);
    ASSERT_NE(r, nullptr) << "no " << kind << " \"" << id_or_text << "\" to click";
    click_at(ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2));
  }
  void tap(ImGuiKey key) {
    ui.key_down(key, true);
    run();
    ui.key_down(key, false);
    run();
  }

  JobWorld world;
  Headless ui;
  ScriptedFileDialogs* picker = nullptr;

 private:
  std::unique_ptr<App> app_;
};

}  // namespace kestrove::gui::testing
