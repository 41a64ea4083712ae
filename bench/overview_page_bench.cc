// Frame time of the overview and the settings page once the overview's
// figures are held: the toolkit context with the program's fonts, no
// renderer, one update_app_frame + Render per iteration, at the window's
// first size (1080 × 748), with the pointer over the page.
//  * overview, typical: five sessions, one attention row, one found folder;
//  * overview, 100 sessions: the figures of 100 sessions of 1,000 takes, each
//    with three attention rows (unsigned changes, not checked recently, key
//    not backed up) and 40 found folders beside them;
//  * settings: the theme picker's six cards and the toggles.
// Reference: the 60 Hz frame budget (16.67 ms); the ratio is time / budget,
// and the goal is 2 ms a frame (ratio 0.12 or less).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless_app.h"
#include "theme/fonts.h"
#include "views/overview/overview_summary.h"

namespace {

using namespace kestrove::gui;
namespace bench = kestrove::bench;

constexpr double kGoalRatio = 0.12;

enum class Scene { OverviewTypical, Overview100Sessions, Settings };

AttentionItem item(int session, AttentionKind kind) {
  AttentionItem it;
  it.kind = kind;
  it.urgent = false;
  it.name = fmt::format("Session {:03}", session);
  it.project_path = fmt::format("/home/ada/Music/Session {:03}", session);
  switch (kind) {
    case AttentionKind::UnsignedChanges:
      it.title_suffix = " has unsigned changes";
      it.age = "2 days";
      it.detail =
          "The project file changed after the last signed take. Sign again to bring the record "
          "up to date.";
      it.meta =
          "Project file modified 2026-03-13T10:00:00Z, last signed take "
          "2026-03-12T09:00:00.000+01:00.";
      break;
    case AttentionKind::NotCheckedRecently:
      it.title_suffix = " hasn't been checked recently";
      it.age = "5 weeks";
      it.detail =
          "Its signature history hasn't been verified in the last 30 days. A quick check "
          "confirms nothing has changed since it was signed.";
      it.meta = "Last checked 2026-02-01T09:00:00.000+01:00.";
      break;
    default:
      it.kind = AttentionKind::KeyNotBackedUp;
      it.title_suffix = "'s key has no backup";
      it.age = "9 weeks";
      it.detail =
          "If this computer's secure storage were lost, there'd be no way to keep signing as this "
          "identity \u2014 a new key would start a visibly separate stretch of history.";
      it.meta = "Key created 2026-01-10T09:00:00.000+01:00, never backed up.";
      break;
  }
  return it;
}

OverviewSummary summary_of(int sessions, int items_per_session, int found) {
  OverviewSummary s;
  s.sessions_tracked = static_cast<std::uint64_t>(sessions);
  s.sessions_signed_this_month = static_cast<std::uint64_t>(sessions) / 2;
  s.coverage = Coverage{s.sessions_tracked, s.sessions_tracked + static_cast<std::uint64_t>(found)};
  const AttentionKind kinds[] = {AttentionKind::UnsignedChanges, AttentionKind::NotCheckedRecently,
                                 AttentionKind::KeyNotBackedUp};
  for (int k = 0; k < items_per_session; ++k) {
    for (int i = 0; i < sessions; ++i) s.attention.push_back(item(i, kinds[k % 3]));
  }
  for (int i = 0; i < found; ++i) {
    const std::string path = fmt::format("/home/ada/Music/Sketch {:02}", i);
    s.found_folders.push_back(FoundSessionFolder{
        path, fmt::format("Sketch {:02}", i), "Yesterday at 9:41 PM", std::string("Reaper"), path});
  }
  s.longest_unsigned = LongestUnsigned{"Session 042", 41};
  s.audio_bytes = 40ull << 30;
  s.project_bytes = 3ull << 30;
  s.ledger_bytes = 180ull << 20;
  s.takes_this_month = 1234;
  s.evidence_packs_this_month = 7;
  return s;
}

void set_scene(App& app, Scene scene) {
  app.app_config.last_full_sweep = "2026-03-15T10:00:00+00:00";
  switch (scene) {
    case Scene::OverviewTypical:
      app.overview_summary = summary_of(5, 0, 1);
      app.overview_summary->attention.push_back(item(3, AttentionKind::UnsignedChanges));
      break;
    case Scene::Overview100Sessions:
      app.overview_summary = summary_of(100, 3, 40);
      break;
    case Scene::Settings:
      app.overview_summary = summary_of(5, 0, 1);
      app.page = Page::settings();
      break;
  }
}

void frame(benchmark::State& state, Scene scene) {
  ImGuiContext* ctx = bench::headless_context();
  std::unique_ptr<App> app = bench::app_without_files();
  set_scene(*app, scene);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(500, 400);
  // The first frames add the characters drawn to the font atlas.
  for (int i = 0; i < 3; ++i) {
    bench::app_frame(*app);
    refresh_font_atlas(*io.Fonts);
  }
  for (auto _ : state) {
    bench::app_frame(*app);
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  app.reset();
  ImGui::DestroyContext(ctx);
}

void BM_OverviewTypicalFrame(benchmark::State& state) { frame(state, Scene::OverviewTypical); }
void BM_Overview100SessionsFrame(benchmark::State& state) {
  frame(state, Scene::Overview100Sessions);
}
void BM_SettingsFrame(benchmark::State& state) { frame(state, Scene::Settings); }
BENCHMARK(BM_OverviewTypicalFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Overview100SessionsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : bench::FrameBudgetReporter {
    std::string note(const std::string&) override {
      return fmt::format(" (goal {:.2f} or less)", kGoalRatio);
    }
  } reporter;
  bench::run_frame_benchmarks(reporter);
  return 0;
}
