// Frame time with the evidence pack dialog open on a session of 10,000
// entries, once the chosen take's summary has been made: the headless
// toolkit with the program's fonts, one frame (a page and the dialog) per
// iteration, with the take list at its top and scrolled to its middle.
// Reference: the 60 Hz frame budget (16.67 ms); goal ≤ 2 ms (ratio ≤ 0.12).
//
// For scale, two more figures: making the summary once (what the worker
// does after a take is chosen), and a frame that rebuilds the rows and the
// summary from a copy of the session every time.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/project_config.h"
#include "dialogs/evidence_pack.h"
#include "headless_app.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"
#include "theme/fonts.h"
#include "theme/style.h"

namespace kestrove {
namespace {

using namespace gui;

constexpr std::uint64_t kEntries = 10'000;
constexpr double kBudgetMs = 1000.0 / 60.0;

bench::LedgerFixture* g_fixture = nullptr;
std::string g_folder;

struct Window {
  ImGuiContext* ctx = nullptr;
  std::unique_ptr<App> app;

  Window() {
    ctx = bench::headless_context();
    ImGuiIO& io = ImGui::GetIO();
    load_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    install_text_styles(ImGui::GetStyle());
    app = std::make_unique<App>();
    app->palette = resolve_theme(builtin_themes(), "tape-room");
    apply_palette(ImGui::GetStyle(), app->palette);
    app->session_state = load_session_state(g_folder);
    app->session_state_folder = g_folder;
    app->session_generation = 1;
    open_evidence_pack_dialog(*app);
  }
  ~Window() {
    app.reset();
    ImGui::DestroyContext(ctx);
  }

  void frame() {
    refresh_font_atlas(*ImGui::GetIO().Fonts);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    draw_evidence_pack_dialog(*app, g_folder);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }

  // Draws until the summary is in (and the atlas holds every character).
  bool settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    frame();
    while (app->evidence_pack.cache.summary_pending) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
    for (int i = 0; i < 5; ++i) frame();
    return app->evidence_pack.cache.summary.has_value();
  }
};

void frames(benchmark::State& state, bool middle) {
  Window w;
  if (!w.settle()) {
    state.SkipWithError("no summary");
    return;
  }
  if (middle) {
    // The pointer over the take list, the wheel turned until it is halfway.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(200, 400);
    const float half = static_cast<float>(kEntries) * kTakeRowWithNoteHeight / 2;
    for (float scrolled = 0; scrolled < half; scrolled += 5000) {
      io.MouseWheel = -5000 / 5 / ImGui::GetFontSize();
      w.frame();
    }
    w.frame();
  }
  for (auto _ : state) w.frame();
  // What one frame drew, to show the dialog is all there.
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
  int rows = 0;
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(win->Name).find("take-chooser") != std::string_view::npos) {
      state.counters["list_scrolled_to"] = win->Scroll.y;
      rows = static_cast<int>(win->DrawList->VtxBuffer.Size);
    }
  }
  state.counters["list_vertices"] = rows;
}

void BM_EvidenceDialogFrame(benchmark::State& state) { frames(state, false); }
void BM_EvidenceDialogFrameScrolled(benchmark::State& state) { frames(state, true); }

// What the summary's worker does: read the session and summarise the take.
void BM_PackSummaryOnce(benchmark::State& state) {
  auto loaded = load_project_state(g_folder);
  if (!loaded.ok()) {
    state.SkipWithError(("no session: " + loaded.error().display()).c_str());
    return;
  }
  const std::string newest = loaded->ledger.entries.back().entry_id;
  for (auto _ : state) {
    auto s = load_project_state(g_folder);
    benchmark::DoNotOptimize(build_pack_summary(s.value(), newest).ok());
  }
}

// What the frame pays once per loaded state: the take rows (1); for scale, a
// copy of the whole state (2), which the frame doesn't make.
void BM_RowsAndCopyOnce(benchmark::State& state) {
  auto loaded = load_project_state(g_folder);
  if (!loaded.ok()) {
    state.SkipWithError("no session");
    return;
  }
  const ProjectState s = std::move(loaded).value();
  for (auto _ : state) {
    if (state.range(0) & 1) benchmark::DoNotOptimize(build_take_rows(s).size());
    if (state.range(0) & 2) {
      auto copy = std::make_shared<const ProjectState>(s);
      benchmark::DoNotOptimize(copy.get());
    }
  }
}

void BM_RebuiltEveryFrame(benchmark::State& state) {
  Window w;
  if (!w.settle()) {
    state.SkipWithError("no summary");
    return;
  }
  const auto& loaded = std::get<ProjectState>(w.app->session_state);
  for (auto _ : state) {
    const ProjectState copy = loaded;
    benchmark::DoNotOptimize(build_take_rows(copy).size());
    benchmark::DoNotOptimize(build_pack_summary(copy, copy.ledger.entries.back().entry_id).ok());
    w.frame();
  }
}

BENCHMARK(BM_EvidenceDialogFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EvidenceDialogFrameScrolled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PackSummaryOnce)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RowsAndCopyOnce)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RebuiltEveryFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_fixture = bench::make_ledger_fixture(kEntries);
  g_folder = (g_fixture->dir / "folder").string();
  if (!write_project_config(g_fixture->paths.config_file, ProjectConfig{}).ok()) return 1;
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter);
  for (const char* name :
       {"BM_EvidenceDialogFrame/min_time:2.000", "BM_EvidenceDialogFrameScrolled/min_time:2.000",
        "BM_RebuiltEveryFrame/min_time:2.000"}) {
    if (const auto ms = reporter.time(name)) {
      std::printf(
          "%s (%llu entries) vs the 60 Hz frame budget: %.3f ms vs %.2f ms, ratio %.3f (ours / "
          "budget; goal <= 0.12 once the summary is made)\n",
          name, static_cast<unsigned long long>(kEntries), *ms, kBudgetMs, *ms / kBudgetMs);
    }
  }
  if (const auto ms = reporter.time("BM_RowsAndCopyOnce/1/min_time:2.000")) {
    std::printf("the take rows, built once per loaded state: %.2f ms\n", *ms);
  }
  if (const auto ms = reporter.time("BM_PackSummaryOnce/min_time:2.000")) {
    std::printf("the summary of the newest take, made once on a worker: %.1f ms\n", *ms);
  }
  delete g_fixture;
  return 0;
}
