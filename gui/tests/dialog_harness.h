#pragma once
// The session page's dialogs under the headless toolkit: an App with a real
// session (TakeWorld: a private store and an in-memory key store), frames
// that draw a plain page and then the dialogs under test, the file choosers'
// stand-in, and the job slot drained the way the frame drains it.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/job_results.h"
#include "core/utf8.h"
#include "dialogs/storage_retention.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "platform/file_dialogs_fake.h"
#include "take_world.h"

namespace kestrove::gui::testing {

namespace fs = std::filesystem;

class DialogHarness {
 public:
  explicit DialogHarness(std::function<void(App&, const std::string&)> draw)
      : draw_(std::move(draw)) {
    app.palette = resolve_theme(builtin_themes(), "tape-room");
    auto chooser = std::make_unique<ScriptedFileDialogs>();
    chooser_ = chooser.get();
    set_file_dialogs(std::move(chooser));
  }
  ~DialogHarness() {
    wait_for_jobs(std::chrono::seconds(30));
    set_file_dialogs(nullptr);
  }
  DialogHarness(const DialogHarness&) = delete;
  DialogHarness& operator=(const DialogHarness&) = delete;

  ScriptedFileDialogs& chooser() { return *chooser_; }

  // Loads the session at `folder` as the central panel would.
  void load(const fs::path& folder) {
    this->folder = folder.string();
    app.session_state = load_session_state(this->folder);
    app.session_state_folder = this->folder;
    app.loaded_session_folder = this->folder;
    ++app.session_generation;
  }

  void frame() {
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##page", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::End();
      draw_(app, folder);
    });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  const ItemRecord* find(std::string_view id) const { return ui.log.find(id); }
  const ItemRecord* text(std::string_view text) const { return ui.log.find_text(text); }
  bool shows(std::string_view text) const { return ui.log.find_text(text) != nullptr; }

  void click_at(ImVec2 at) {
    ui.click_at(at, [&] { frame(); });
  }
  // Clicks the middle of the item with this id; false (and a test failure)
  // when no such item was drawn in the last frame.
  bool click(std::string_view id) {
    const ItemRecord* r = find(id);
    if (r == nullptr) {
      ADD_FAILURE() << "no item " << id;
      return false;
    }
    click_at(ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2));
    return true;
  }
  void hover(std::string_view id) {
    const ItemRecord* r = find(id);
    ASSERT_NE(r, nullptr) << id;
    ui.mouse_to((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
    frames(2);
  }
  void tap(ImGuiKey key) {
    ui.key_down(key, true);
    frame();
    ui.key_down(key, false);
    frame();
  }
  // Types UTF-8 text into the field that has the keyboard focus, one
  // character per frame as a keyboard delivers them.
  void type(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      const std::size_t n = utf8_decode(text, i, &cp);
      ImGui::GetIO().AddInputCharacter(static_cast<unsigned int>(cp));
      frame();
      i += n == 0 ? 1 : n;
    }
    frame();
  }
  // Clicks a field and types into it.
  void type_into(std::string_view field, std::string_view text) {
    if (click(field)) type(text);
  }

  // Waits for the job in the slot and applies its result as the frame does;
  // while a storage report is coming, for that report instead.
  void finish_job() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (app.storage_report_slot.holds_job()) {
        if (take_storage_report(app)) break;
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the storage report sent no result within 60 s";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (std::optional<JobResult> r = app.job_slot.try_receive()) {
        app.job_kind = kNoJob;
        apply_job_result(app, std::move(*r));
        break;
      }
      if (!app.job_slot.holds_job() || std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the dialog's job sent no result within 60 s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    frame();
  }

  // A job that holds the slot until `release` is called: every dialog is busy.
  void hold_slot() {
    auto [tx, rx] = Channel<bool>::make();
    release_ = std::make_shared<Channel<bool>::Sender>(std::move(tx));
    auto wait = std::make_shared<Channel<bool>::Receiver>(std::move(rx));
    start_job(app.job_slot, JobResultKind::ProjectVerified, [wait](JobSender sender) {
      while (!wait->try_receive()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sender.send(JobResult::ProjectVerified{fail(JobError::message("held"))});
    });
  }
  void release_slot() {
    if (release_) release_->send(true);
    release_.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.job_slot.holds_job() && std::chrono::steady_clock::now() < deadline) {
      if (app.job_slot.try_receive()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app.job_kind = kNoJob;
  }

  Headless ui;
  App app;
  std::string folder = "/nowhere/Session";

 private:
  std::function<void(App&, const std::string&)> draw_;
  ScriptedFileDialogs* chooser_ = nullptr;
  std::shared_ptr<Channel<bool>::Sender> release_;
};

}  // namespace kestrove::gui::testing
