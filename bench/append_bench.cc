// Ledger figures at 100, 10,000 and 100,000 entries, each beside its
// reference in the same run:
//   * append_entry on a warm store (lock, the ledger's end, the manifest,
//     hash, signature, fsync'd line, atomic manifest) against the same append
//     at 100 entries: the ratio (reference time / ours) should not fall with
//     the ledger's length (target >= 0.8 at every size);
//   * read_ledger in MB/s against reading the same file's bytes with
//     read_file (target >= 0.5), with read_ledger's peak heap beside the
//     file's size.
// Each round of appends starts from the fixture's length again (the ledger is
// cut back and the manifest rewritten between rounds, untimed).
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>

#include "core/ledger.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

// Heap accounting for the peak memory of a read: every operator new of the
// program (the libraries' included) goes through here.
namespace {
std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const auto now = g_heap_now.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void counted_free(void* p) {
  if (!p) return;
  g_heap_now.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace kestrove {
namespace {

std::map<std::uint64_t, bench::LedgerFixture*> g_fixtures;

// Appends made before the ledger is cut back to the fixture's length.
constexpr std::int64_t kAppendsPerRound = 50;

void restore(bench::LedgerFixture& f) {
  if (::truncate(f.paths.ledger_file.c_str(), static_cast<off_t>(f.ledger_bytes)) != 0 ||
      !write_manifest(f.paths.manifest_file, f.manifest).ok()) {
    std::abort();
  }
}

// The take each timed append signs: the fixture's last take again.
EntryDraft typical_draft(const bench::LedgerFixture& f) {
  EntryDraft d;
  d.daw_context = DawContext{"Reaper", "linux"};
  d.content_refs = f.entries.back().content_refs;
  d.notes = "Vocal comp, second verse; bass re-amped";
  return d;
}

void BM_append_entry(benchmark::State& state) {
  auto& f = *g_fixtures.at(static_cast<std::uint64_t>(state.range(0)));
  ::setenv("KESTROVE_HOME", (f.dir / "store").c_str(), 1);
  WorkManifest manifest = f.manifest;
  std::int64_t made = 0;
  for (auto _ : state) {
    auto e = append_entry(f.paths, manifest, bench::kContributorId, f.key, typical_draft(f));
    if (!e.ok()) state.SkipWithError(e.error().display().c_str());
    if (++made % kAppendsPerRound == 0) {
      state.PauseTiming();
      restore(f);
      manifest = f.manifest;
      state.ResumeTiming();
    }
  }
  restore(f);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The three sizes in turn, each append timed on its own, so that a machine
// whose load drifts during the run weighs on every size alike: the figures
// the ratios are taken from.
std::map<std::uint64_t, double> g_interleaved_us;

void BM_append_entry_interleaved(benchmark::State& state) {
  std::map<std::uint64_t, WorkManifest> manifests;
  std::map<std::uint64_t, double> total_us;
  for (std::uint64_t n : bench::kLedgerSizes) manifests[n] = g_fixtures[n]->manifest;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    for (std::uint64_t n : bench::kLedgerSizes) {
      auto& f = *g_fixtures[n];
      ::setenv("KESTROVE_HOME", (f.dir / "store").c_str(), 1);
      EntryDraft d = typical_draft(f);
      const auto t0 = std::chrono::steady_clock::now();
      auto e = append_entry(f.paths, manifests[n], bench::kContributorId, f.key, std::move(d));
      total_us[n] +=
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      if (!e.ok()) state.SkipWithError(e.error().display().c_str());
    }
    if (++rounds % kAppendsPerRound == 0) {
      state.PauseTiming();
      for (std::uint64_t n : bench::kLedgerSizes) {
        restore(*g_fixtures[n]);
        manifests[n] = g_fixtures[n]->manifest;
      }
      state.ResumeTiming();
    }
  }
  for (std::uint64_t n : bench::kLedgerSizes) {
    restore(*g_fixtures[n]);
    g_interleaved_us[n] = total_us[n] / static_cast<double>(rounds);
  }
}

void BM_read_ledger(benchmark::State& state) {
  auto& f = *g_fixtures.at(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    auto r = read_ledger(f.paths.ledger_file);
    if (!r.ok() || r->entries.size() != f.entries.size()) state.SkipWithError("read_ledger failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ledger_bytes));
}

void BM_read_file(benchmark::State& state) {
  auto& f = *g_fixtures.at(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    auto r = read_file(f.paths.ledger_file);
    if (!r.ok()) state.SkipWithError("read_file failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ledger_bytes));
}

BENCHMARK(BM_append_entry)
    ->Apply(bench::ledger_sizes)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_append_entry_interleaved)->Unit(benchmark::kMillisecond)->MinTime(6.0)->UseRealTime();
BENCHMARK(BM_read_ledger)
    ->Apply(bench::ledger_sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_read_file)
    ->Apply(bench::ledger_sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  for (std::uint64_t n : bench::kLedgerSizes) g_fixtures[n] = bench::make_ledger_fixture(n);
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter, bench::LoadAverage::Print);

  const auto name = [](const char* what, std::uint64_t n, const char* tail) {
    return std::string(what) + "/" + std::to_string(n) + tail;
  };
  const char* append_tail = "/min_time:2.000/real_time";
  const char* read_tail = "/min_time:1.000/real_time";
  const auto reference = reporter.time(name("BM_append_entry", 100, append_tail));
  for (std::uint64_t n : bench::kLedgerSizes) {
    const auto ours = reporter.time(name("BM_append_entry", n, append_tail));
    if (!ours || !reference) continue;
    std::printf(
        "append_entry at %llu entries, run alone: %.0f us; the same append at 100 entries: %.0f "
        "us; ratio %.2f (reference time / ours)\n",
        static_cast<unsigned long long>(n), *ours, *reference, *reference / *ours);
  }
  for (std::uint64_t n : bench::kLedgerSizes) {
    if (!g_interleaved_us.count(n) || !g_interleaved_us.count(100)) continue;
    std::printf(
        "append_entry at %llu entries, sizes in turn: %.0f us; the same append at 100 entries: "
        "%.0f us; ratio %.2f (reference time / ours; goal >= 0.8)\n",
        static_cast<unsigned long long>(n), g_interleaved_us[n], g_interleaved_us[100],
        g_interleaved_us[100] / g_interleaved_us[n]);
  }
  for (std::uint64_t n : bench::kLedgerSizes) {
    const auto ours = reporter.time(name("BM_read_ledger", n, read_tail));
    const auto bytes = reporter.time(name("BM_read_file", n, read_tail));
    if (!ours || !bytes) continue;
    const double mb = static_cast<double>(g_fixtures[n]->ledger_bytes) / 1e6;
    std::printf(
        "read_ledger at %llu entries (%.1f MB): %.0f MB/s; reading the file's bytes: %.0f MB/s; "
        "ratio %.2f (reference time / ours; goal >= 0.5)\n",
        static_cast<unsigned long long>(n), mb, mb / *ours * 1e3, mb / *bytes * 1e3,
        *bytes / *ours);
  }
  // Peak heap of one read of the longest ledger, beside the file's size.
  auto& longest = *g_fixtures[100'000];
  const std::int64_t base = g_heap_now.load();
  g_heap_peak.store(base);
  {
    auto r = read_ledger(longest.paths.ledger_file);
    benchmark::DoNotOptimize(r);
  }
  std::printf(
      "read_ledger at 100000 entries: peak heap %.2f x the file (%.1f MB)\n",
      static_cast<double>(g_heap_peak.load() - base) / static_cast<double>(longest.ledger_bytes),
      static_cast<double>(longest.ledger_bytes) / 1e6);
  for (auto& [n, f] : g_fixtures) delete f;
  return 0;
}
