// Frame time with the session lists: 100 registered sessions of 1,000 signed
// entries each, the sidebar and the all-sessions page drawn in a headless
// toolkit context with the program's fonts (update_app_frame + Render per
// iteration), once every visible row's folder check has arrived. Reference:
// the 60 Hz frame budget (16.67 ms); the goal is 2 ms (ratio 0.12).
//
// Also: the first frame after one session's ledger changed, and how many
// sessions that change has checked again (the goal: that one only); and, for
// scale, what calling the core's folder check for the visible rows in every
// frame would cost instead.
//
// The store lives in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/registry.h"
#include "core/session_check.h"
#include "headless_app.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"
#include "theme/ui.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using namespace kestrove::gui;

constexpr int kSessions = 100;
constexpr std::uint64_t kEntries = 1'000;
constexpr double kBudgetMs = 1000.0 / 60.0;

bench::StoreOfSessions* g_store = nullptr;

void BM_sidebar_and_all_sessions_frame(benchmark::State& state) {
  // The all-sessions page, every visible row checked and the overview summary in.
  bench::StoreWindow window(Page::all_sessions());
  const std::uint64_t before = window.app().session_statuses.checks_done();
  for (auto _ : state) {
    window.frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  // Nothing changed on disk: no folder is checked again.
  state.counters["checks_while_timed"] =
      static_cast<double>(window.app().session_statuses.checks_done() - before);
}
BENCHMARK(BM_sidebar_and_all_sessions_frame)->Unit(benchmark::kMicrosecond);

// One session's ledger is touched; the frame after it is timed, then
// the checks it started are counted once they are in.
void BM_first_frame_after_one_change(benchmark::State& state) {
  bench::StoreWindow window(Page::all_sessions());
  const fs::path& ledger = g_store->ledgers[0];
  std::uint64_t rechecked = 0;
  std::uint64_t changes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new modification time: the file looks changed, its entries are the same.
    fs::last_write_time(ledger, fs::file_time_type::clock::now());
    const std::uint64_t before = window.app().session_statuses.checks_done();
    state.ResumeTiming();
    window.frame();
    state.PauseTiming();
    window.settle();
    rechecked += window.app().session_statuses.checks_done() - before;
    ++changes;
    state.ResumeTiming();
  }
  state.counters["sessions_rechecked_per_change"] =
      static_cast<double>(rechecked) / static_cast<double>(changes);
}
BENCHMARK(BM_first_frame_after_one_change)->Unit(benchmark::kMicrosecond)->Iterations(30);

// For scale: the folder checks of the rows on screen (about 12 in the
// sidebar and 10 on the page), as checking in every frame would run them on
// the GUI thread (warm: the core remembers files that did not change).
void BM_checking_visible_rows_every_frame(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 22; ++i) {
      benchmark::DoNotOptimize(check_session_folder(g_store->rows[static_cast<std::size_t>(i)]));
    }
  }
}
BENCHMARK(BM_checking_visible_rows_every_frame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_store = bench::make_store_of_sessions("sidebar_bench", kSessions, kEntries);
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter);
  const auto warm = reporter.time("BM_sidebar_and_all_sessions_frame");
  const auto changed = reporter.time("BM_first_frame_after_one_change/iterations:30");
  const auto every = reporter.time("BM_checking_visible_rows_every_frame");
  if (warm) {
    std::printf(
        "sidebar + all-sessions page, %d sessions x %llu entries, warm frame vs the 60 Hz budget: "
        "%.3f ms vs %.2f ms, ratio %.3f (ours / budget; goal <= 0.12)\n",
        kSessions, static_cast<unsigned long long>(kEntries), *warm / 1000, kBudgetMs,
        *warm / 1000 / kBudgetMs);
  }
  if (changed) {
    std::printf(
        "first frame after one session's ledger changed vs the budget: %.3f ms vs %.2f ms, "
        "ratio %.3f (ours / budget); see sessions_rechecked_per_change above (goal 1)\n",
        *changed / 1000, kBudgetMs, *changed / 1000 / kBudgetMs);
  }
  if (every) {
    std::printf(
        "for scale: check_session_folder for the 22 visible rows in every frame instead (warm): "
        "%.2f ms a frame, ratio %.2f of the budget\n",
        *every / 1000, *every / 1000 / kBudgetMs);
  }
  delete g_store;
  return 0;
}
