#pragma once
// The window's frames without a window, for the frame benchmarks: the
// toolkit's context at the window's first size with no renderer, the App as
// the program makes it (fonts included) but reading and writing no settings
// files, one frame, and a console reporter that prints each figure beside the
// 60 Hz frame budget.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/create_app.h"
#include "app/frame.h"
#include "jobs/job_tracker.h"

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
