// Frame time of the idle window, twice:
//  * headless: the toolkit context with the program's fonts, no renderer, one
//    update_app_frame + Render per iteration;
//  * in a real X window (run under scripts/test-env, which starts Xvfb): GLFW
//    + OpenGL 3 + the toolkit's backends, update, render and buffer swap per
//    iteration, vsync off.
// Reference: the 60 Hz frame budget (16.67 ms); the ratio is time / budget.

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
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
  app->overview_summary.emplace().attention.resize(3);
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

void BM_IdleWindowFrame(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr || !glfwInit()) {
    state.SkipWithError("no X display (run under scripts/test-env)");
    return;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(1080, 748, "Quillcast", nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    state.SkipWithError("no OpenGL window");
    return;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  CreateAppOptions options;
  options.settings_folder_override = std::optional<std::filesystem::path>();  // no files
  std::unique_ptr<App> app = create_app(options);
  for (auto _ : state) {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    update_app_frame(*app);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
  }
  app.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
}
BENCHMARK(BM_IdleWindowFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const auto& run : runs) {
        const double seconds = run.GetAdjustedRealTime() / 1e6;  // reported in microseconds
        std::printf("%s: %.1f us; 60 Hz budget 16667 us; ratio %.4f\n",
                    run.benchmark_name().c_str(), seconds * 1e6, seconds / kBudgetSeconds);
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
