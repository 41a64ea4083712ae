// verify_chain over a 10,000-entry ledger in entries per second, beside the
// raw Ed25519 verification rate (one VerifyingKey::verify per iteration) as
// the reference: every entry costs one verification plus its checks, its
// canonical form and its hash, so the ratio shows what the rest adds.
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>

#include <map>

#include "core/base64.h"
#include "core/chain_verify.h"
#include "ledger_fixture.h"

namespace kestrove {
namespace {

constexpr std::uint64_t kEntries = 10'000;
bench::LedgerFixture* g_fixture = nullptr;

void BM_verify_chain_10k(benchmark::State& state) {
  const auto& f = *g_fixture;
  for (auto _ : state) {
    VerifyReport r = verify_chain(f.manifest.contributors, f.entries);
    if (r.issue || r.verified_count != kEntries) state.SkipWithError("chain did not verify");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

void BM_ed25519_verify(benchmark::State& state) {
  const auto& f = *g_fixture;
  auto key = parse_verifying_key(f.manifest.contributors[0].public_key).value();
  const LedgerEntry& e = f.entries.back();
  const auto sig = base64_decode(e.signature).value();
  const std::span<const std::uint8_t, 64> s(sig.data(), 64);
  for (auto _ : state) {
    if (!key.verify(e.entry_hash, s)) state.SkipWithError("signature did not verify");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_verify_chain_10k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ed25519_verify)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.iterations > 0) {
        rates_[r.run_name.function_name] = r.counters.at("items_per_second").value;
      }
    }
  }
  void print() const {
    auto a = rates_.find("BM_verify_chain_10k"), b = rates_.find("BM_ed25519_verify");
    if (a == rates_.end() || b == rates_.end() || b->second <= 0) return;
    std::printf(
        "verify_chain: %.0f entries/s; raw Ed25519 verify: %.0f/s; ratio %.3f (entries per "
        "verification time)\n",
        a->second, b->second, a->second / b->second);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_fixture = bench::make_ledger_fixture(kEntries);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  reporter.print();
  delete g_fixture;
  return 0;
}
