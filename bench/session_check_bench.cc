// check_session_folder on a session with 10,000 entries, called for every
// listed session on every frame. Printed beside read_ledger of the same
// ledger (the reference: the check's largest part) and against a 60 Hz frame
// budget of 16.7 ms.
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>

#include <map>

#include "core/ledger.h"
#include "core/session_check.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

namespace kestrove {
namespace {

constexpr std::uint64_t kEntries = 10'000;
bench::LedgerFixture* g_fixture = nullptr;

void BM_check_session_folder_10k(benchmark::State& state) {
  const RegistryEntry row{bench::kWorkId, g_fixture->paths.folder.string(), std::nullopt, ""};
  for (auto _ : state) {
    auto r = check_session_folder(row);
    if (!std::holds_alternative<SessionFolderStatus>(r) ||
        std::get<SessionFolderStatus>(r).take_count != kEntries) {
      state.SkipWithError("check failed");
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_read_ledger_10k(benchmark::State& state) {
  for (auto _ : state) {
    auto r = read_ledger(g_fixture->paths.ledger_file);
    if (!r.ok()) state.SkipWithError("read_ledger failed");
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_check_session_folder_10k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_read_ledger_10k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void print_figures(const bench::RatioReporter& r) {
  auto a = r.time("BM_check_session_folder_10k/min_time:2.000/real_time");
  auto b = r.time("BM_read_ledger_10k/min_time:2.000/real_time");
  if (!a || !b) return;
  std::printf(
      "check_session_folder (10,000 entries): %.2f ms; read_ledger alone: %.2f ms; ratio %.3f "
      "(reference time / ours); share of a 16.7 ms frame: %.2f\n",
      *a, *b, *b / *a, *a / (1000.0 / 60.0));
}

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_fixture = bench::make_ledger_fixture(kEntries);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  print_figures(reporter);
  delete g_fixture;
  return 0;
}
