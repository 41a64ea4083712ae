#pragma once
// The window's frames without a window, for the frame benchmarks: the
// toolkit's context at the window's first size with no renderer, the App as
// the program makes it (fonts included) but reading and writing no settings
// files, one frame, and a console reporter that prints each figure beside the
// 60 Hz frame budget. Also the window of an App that reads a store on disk, as
// the program's does, drawn until everything it reads has arrived.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/create_app.h"
#include "app/frame.h"
#include "jobs/job_tracker.h"
#include "theme/fonts.h"
#include "theme/ui.h"

namespace kestrove::bench {

inline constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

// A new toolkit context, made current: 1080 × 748, 60 frames a second, no
// ini file.
inline ImGuiContext* headless_context() {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1080, 748);
  io.DeltaTime = 1.0f / 60.0f;
  return ctx;
}

// The App as the program makes it, without settings files.
inline std::unique_ptr<gui::App> app_without_files() {
  gui::CreateAppOptions options;
  options.settings_folder_override = std::optional<std::filesystem::path>();  // no files
  return gui::create_app(options);
}

// One frame of the App, drawn into the current context.
inline void app_frame(gui::App& app) {
  ImGui::NewFrame();
  gui::update_app_frame(app);
  ImGui::Render();
}

// The App as the program makes it, reading the store KESTROVE_HOME names
// through its own workers, with `page` showing, in a headless context of its
// own. settle() draws frames until nothing more is on its way: the registry,
// the folder check of every row on screen, the overview's figures and, on a
// session page, the session's state, its verification and its key check.
class StoreWindow {
 public:
  explicit StoreWindow(gui::Page page, ImVec2 pointer = ImVec2(-1, -1)) {
    ctx_ = headless_context();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    app_ = app_without_files();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    app_->page = std::move(page);
    settled_ = settle();
  }
  ~StoreWindow() {
    app_.reset();
    gui::wait_for_jobs(std::chrono::seconds(30));
    ImGui::DestroyContext(ctx_);
  }
  StoreWindow(const StoreWindow&) = delete;
  StoreWindow& operator=(const StoreWindow&) = delete;

  gui::App& app() { return *app_; }
  // Whether the first settle() saw everything arrive.
  bool settled() const { return settled_; }

  // One frame, after the characters the last one drew were added to the
  // font atlas (as the program does between frames).
  void frame() {
    gui::refresh_font_atlas(*ImGui::GetIO().Fonts);
    app_frame(*app_);
  }

  // Frames until nothing is being read any more, then a few to let the
  // layout settle; false when that took over a minute.
  bool settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      frame();
      done = everything_read();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 3; ++i) frame();
    (void)gui::take_repaint_request();
    return done;
  }

 private:
  bool everything_read() {
    gui::App& a = *app_;
    const std::vector<RegistryEntry>* rows = a.registered_sessions.sessions();
    if (rows == nullptr || a.registered_sessions.reading() || !a.overview_summary) return false;
    if (a.session_statuses.checking() || (!rows->empty() && a.session_statuses.checks_done() == 0))
      return false;
    if (a.page.kind == gui::Page::Kind::Session) {
      if (a.loaded_session_folder != a.page.session_folder ||
          std::holds_alternative<gui::SessionNotLoaded>(a.session_state) || a.key_check_receiver ||
          a.pending_verification || a.job_slot.holds_job()) {
        return false;
      }
    }
    return gui::running_jobs() == 0;
  }

  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<gui::App> app_;
  bool settled_ = false;
};

// After the table's row of each benchmark reported in microseconds:
// "<name>: <time> us; 60 Hz budget 16667 us; ratio <time / budget><note>".
class FrameBudgetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      print_figure(run);
    }
  }

 protected:
  // The line printed for one run.
  virtual void print_figure(const Run& run) { print_budget_line(run, note(run.benchmark_name())); }
  // What follows the ratio on the run's line ("" for nothing).
  virtual std::string note(const std::string& /*benchmark_name*/) { return ""; }

  static void print_budget_line(const Run& run, const std::string& note) {
    const double seconds = run.GetAdjustedRealTime() / 1e6;  // reported in microseconds
    std::printf("%s: %.1f us; 60 Hz budget 16667 us; ratio %.4f%s\n", run.benchmark_name().c_str(),
                seconds * 1e6, seconds / kFrameBudgetSeconds, note.c_str());
  }
};

// Runs the benchmarks the command line selects through `reporter`, then
// lets the jobs the App started finish.
inline void run_frame_benchmarks(benchmark::BenchmarkReporter& reporter) {
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gui::wait_for_jobs(std::chrono::seconds(5));
}

}  // namespace kestrove::bench
