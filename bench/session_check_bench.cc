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

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.iterations > 0) ms_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void print() const {
    auto a = ms_.find("BM_check_session_folder_10k"), b = ms_.find("BM_read_ledger_10k");
    if (a == ms_.end() || b == ms_.end() || a->second <= 0) return;
    std::printf(
        "check_session_folder (10,000 entries): %.2f ms; read_ledger alone: %.2f ms; ratio %.3f "
        "(reference time / ours); share of a 16.7 ms frame: %.2f\n",
        a->second, b->second, b->second / a->second, a->second / (1000.0 / 60.0));
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_fixture = bench::make_ledger_fixture(kEntries);
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  reporter.print();
  delete g_fixture;
  return 0;
}
