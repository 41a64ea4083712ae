// Frame time of the window, and what the idle window costs:
//  * headless: the toolkit context with the program's fonts, no renderer, one
//    update_app_frame + Render per iteration; the overview alone, then with a
//    status banner (with a detail) and the About window open over it;
//  * in a real X window (run under scripts/test-env, which starts Xvfb): GLFW
//    + OpenGL 3 + the toolkit's backends, update, render and buffer swap per
//    iteration, vsync off, in the same two states;
//  * the program itself, left alone in its window for 10 s: the CPU time it
//    uses (it should sleep until input or a worker wakes it).
// Reference for frames: the 60 Hz frame budget (16.67 ms); the ratio is time
// / budget. Reference for the idle window: 1 % of one core; the ratio is the
// CPU time used / 1 % of the wall time.

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_app.h"
#include "run_program.h"

namespace {

using namespace kestrove::gui;
using namespace std::chrono_literals;
namespace bench = kestrove::bench;

constexpr double kIdleSeconds = 10.0;
constexpr double kIdleReferenceShare = 0.01;  // of one core

enum class Scene { Idle, BannerAndModal };

void set_scene(App& app, Scene scene) {
  app.overview_summary.emplace().attention.resize(3);
  if (scene == Scene::BannerAndModal) {
    app.status = StatusLine{"Checked 4 sessions \u2014 1 failed verification, 2 unreachable.",
                            false, "Night Drive: Problem found at save #12: signature mismatch"};
    app.about.about_open = true;
  }
}

void frame_headless(benchmark::State& state, Scene scene) {
  ImGuiContext* ctx = bench::headless_context();
  std::unique_ptr<App> app = bench::app_without_files();
  set_scene(*app, scene);
  ImGui::GetIO().MousePos = ImVec2(500, 400);
  for (auto _ : state) {
    bench::app_frame(*app);
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  app.reset();
  ImGui::DestroyContext(ctx);
}
void BM_IdleFrame(benchmark::State& state) { frame_headless(state, Scene::Idle); }
void BM_BannerAndModalFrame(benchmark::State& state) {
  frame_headless(state, Scene::BannerAndModal);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BannerAndModalFrame)->Unit(benchmark::kMicrosecond);

std::string g_glfw_error;
void on_glfw_error(int code, const char* description) {
  g_glfw_error =
      std::string(description ? description : "") + " (GLFW error " + std::to_string(code) + ")";
}

void frame_in_window(benchmark::State& state, Scene scene) {
  glfwSetErrorCallback(on_glfw_error);
  // A display just started may refuse the first connections: try for 2 s.
  bool up = false;
  for (int i = 0; i < 20 && !up && std::getenv("DISPLAY") != nullptr; ++i) {
    up = glfwInit() == GLFW_TRUE;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  if (!up) {
    if (!g_glfw_error.empty()) std::fprintf(stderr, "%s\n", g_glfw_error.c_str());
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
  std::unique_ptr<App> app = bench::app_without_files();
  set_scene(*app, scene);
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
void BM_IdleWindowFrame(benchmark::State& state) { frame_in_window(state, Scene::Idle); }
void BM_BannerAndModalWindowFrame(benchmark::State& state) {
  frame_in_window(state, Scene::BannerAndModal);
}
BENCHMARK(BM_IdleWindowFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BannerAndModalWindowFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// CPU time (user + system) of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Fields after the command name, which is in parentheses and may hold blanks.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return -1;
  // utime and stime are fields 14 and 15 of the whole line: 12 and 13 here.
  const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool window_shown(pid_t pid) {
  const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^Quillcast$' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void BM_IdleWindowCpu(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display (run under scripts/test-env)");
    return;
  }
  char tmpl[] = "/tmp/qc-idle-bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path dir = tmpl;
  const pid_t pid = bench::start_program(QC_QUILLCAST_PATH, {{"XDG_CONFIG_HOME", dir.string()}});
  if (pid < 0) {
    state.SkipWithError("could not start the program");
    return;
  }
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = window_shown(pid);
  }
  double used = -1;
  for (auto _ : state) {
    if (!shown) {
      state.SkipWithError("the window did not appear within 10 s");
      break;
    }
    std::this_thread::sleep_for(2s);  // start-up work and the first summary
    const double before = cpu_seconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    const double after = cpu_seconds(pid);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    used = after - before;
    state.SetIterationTime(wall.count());
    state.counters["cpu_ms"] = used * 1000;
  }
  bench::stop_program(pid);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : bench::FrameBudgetReporter {
    void print_figure(const Run& run) override {
      if (run.benchmark_name().rfind("BM_IdleWindowCpu", 0) != 0) {
        print_budget_line(run, "");
        return;
      }
      const auto it = run.counters.find("cpu_ms");
      if (it == run.counters.end()) return;
      const double cpu = it->second.value / 1000;
      const double wall = run.GetAdjustedRealTime();  // seconds
      std::printf(
          "%s: %.1f ms of CPU in %.1f s idle (%.3f %% of one core); reference 1 %% of one "
          "core; ratio %.4f\n",
          run.benchmark_name().c_str(), cpu * 1000, wall, 100 * cpu / wall,
          cpu / (kIdleReferenceShare * wall));
    }
  } reporter;
  bench::run_frame_benchmarks(reporter);
  return 0;
}
