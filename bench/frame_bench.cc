// Frame time of the idle window, headless: the toolkit context with the
// program's fonts, no renderer, one update_app_frame + Render per iteration.
// Reference: the 60 Hz frame budget (16.67 ms); the ratio is time / budget.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/create_app.h"
#include "app/frame.h"

namespace {

using namespace kestrove::gui;

constexpr double kBudgetSeconds = 1.0 / 60.0;

void BM_IdleFrame(benchmark::State& state) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1080, 748);
  io.DeltaTime = 1.0f / 60.0f;
  CreateAppOptions options;
  options.settings_folder_override = std::optional<std::filesystem::path>();  // no files
  std::unique_ptr<App> app = create_app(options);
  app->attention_count = 3;
  io.MousePos = ImVec2(500, 400);
  for (auto _ : state) {
    ImGui::NewFrame();
    update_app_frame(*app);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  app.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        const double seconds = run.GetAdjustedRealTime() / 1e6;  // reported in microseconds
        std::printf("idle frame: %.1f us; 60 Hz budget 16667 us; ratio %.4f\n", seconds * 1e6,
                    seconds / kBudgetSeconds);
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
