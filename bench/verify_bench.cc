// verify_chain at 100, 10,000 and 100,000 entries beside the machine's
// ceiling for the same work in the same run: the entries' Ed25519 signatures
// checked raw (one VerifyingKey::verify each, nothing else) on every core.
// The ratio (ceiling time / ours) is the share of that ceiling verify_chain
// reaches (target >= 0.8); the one-thread rate is printed beside it.
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "core/base64.h"
#include "core/chain_verify.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

namespace kestrove {
namespace {

bench::LedgerFixture* g_fixture = nullptr;  // 100,000 entries; shorter lists are its start
std::vector<std::array<std::uint8_t, 64>> g_signatures;

std::span<const LedgerEntry> first(std::uint64_t n) {
  return std::span<const LedgerEntry>(g_fixture->entries).first(n);
}

void BM_verify_chain(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    VerifyReport r = verify_chain(g_fixture->manifest.contributors, first(n));
    if (r.issue || r.verified_count != n) state.SkipWithError("chain did not verify");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_verify_chain_one_thread(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    VerifyReport r = verify_chain(g_fixture->manifest.contributors, first(n), VerifyPool{1});
    if (r.issue || r.verified_count != n) state.SkipWithError("chain did not verify");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The ceiling: the first n signatures alone, spread over
// hardware_concurrency threads started for the purpose, as verify_chain's
// are. False when one does not verify.
bool verify_on_all_cores(std::uint64_t n, const VerifyingKey& key) {
  static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> bad{false};
  const auto work = [&] {
    for (std::uint64_t i; (i = next.fetch_add(1)) < n;) {
      if (!key.verify(g_fixture->entries[i].entry_hash, g_signatures[i])) bad = true;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned k = 1; k < threads; ++k) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return !bad;
}

void BM_ed25519_all_cores(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const auto key = parse_verifying_key(g_fixture->manifest.contributors[0].public_key).value();
  for (auto _ : state) {
    if (!verify_on_all_cores(n, key)) state.SkipWithError("signature did not verify");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The ceiling and verify_chain in turn, each call timed on its own, so that a
// machine whose load drifts during the run weighs on both alike: the figures
// the ratios are taken from.
std::map<std::uint64_t, std::pair<double, double>> g_interleaved_ms;  // ours, ceiling

void BM_verify_interleaved(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const auto key = parse_verifying_key(g_fixture->manifest.contributors[0].public_key).value();
  double ours = 0, ceiling = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    VerifyReport r = verify_chain(g_fixture->manifest.contributors, first(n));
    auto t1 = std::chrono::steady_clock::now();
    if (!verify_on_all_cores(n, key)) std::abort();
    auto t2 = std::chrono::steady_clock::now();
    if (r.issue) state.SkipWithError("chain did not verify");
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ceiling += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double k = static_cast<double>(state.iterations());
  g_interleaved_ms[n] = {ours / k, ceiling / k};
}

BENCHMARK(BM_verify_interleaved)
    ->Apply(bench::ledger_sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();
BENCHMARK(BM_verify_chain)
    ->Apply(bench::ledger_sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_ed25519_all_cores)
    ->Apply(bench::ledger_sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_verify_chain_one_thread)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_fixture = bench::make_ledger_fixture(100'000);
  for (const auto& e : g_fixture->entries) {
    const auto sig = base64_decode(e.signature).value();
    std::array<std::uint8_t, 64> s{};
    std::copy(sig.begin(), sig.end(), s.begin());
    g_signatures.push_back(s);
  }
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter, bench::LoadAverage::Print);
  std::printf("hardware_concurrency: %u\n", std::thread::hardware_concurrency());
  for (std::uint64_t n : bench::kLedgerSizes) {
    const std::string tail = "/" + std::to_string(n) + "/min_time:1.000/real_time";
    const auto ours = reporter.time("BM_verify_chain" + tail);
    const auto ceiling = reporter.time("BM_ed25519_all_cores" + tail);
    if (!ours || !ceiling) continue;
    std::printf(
        "verify_chain at %llu entries: %.0f entries/s; raw Ed25519 on all cores: %.0f/s; ratio "
        "%.2f (reference time / ours; goal >= 0.8)\n",
        static_cast<unsigned long long>(n), static_cast<double>(n) / *ours * 1e3,
        static_cast<double>(n) / *ceiling * 1e3, *ceiling / *ours);
  }
  for (const auto& [n, t] : g_interleaved_ms) {
    std::printf(
        "verify_chain at %llu entries, in turn with the ceiling: %.0f entries/s; raw Ed25519 on "
        "all cores: %.0f/s; ratio %.2f (reference time / ours; goal >= 0.8)\n",
        static_cast<unsigned long long>(n), static_cast<double>(n) / t.first * 1e3,
        static_cast<double>(n) / t.second * 1e3, t.second / t.first);
  }
  if (auto one = reporter.time("BM_verify_chain_one_thread/10000/min_time:1.000/real_time")) {
    std::printf("verify_chain on one thread: %.0f entries/s\n", 10'000 / *one * 1e3);
  }
  delete g_fixture;
  return 0;
}
