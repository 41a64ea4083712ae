// Ledger figures, each beside its yardstick:
//   * append_entry on a warm store (lock, re-read of a 1,000-entry ledger and
//     the manifest, hash, signature, fsync'd line, atomic manifest), in entries
//     per second, against a bare O_APPEND write + fsync of the same line;
//   * read_ledger of a 100,000-entry ledger in MB/s, against reading the same
//     file's bytes.
// Each ratio is the reference's time over ours (1 would mean no overhead).
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "core/ledger.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

namespace kestrove {
namespace {

bench::LedgerFixture* g_small = nullptr;  // 100 entries
bench::LedgerFixture* g_warm = nullptr;   // 1,000 entries
bench::LedgerFixture* g_long = nullptr;   // 100,000 entries

bench::LedgerFixture& warm_store() { return *g_warm; }
bench::LedgerFixture& long_ledger() { return *g_long; }

// append_entry re-reads the whole ledger under the lock, so its cost grows
// with the ledger: measured on 100 and on 1,000 entries.
void BM_append_entry(benchmark::State& state) {
  auto& f = state.range(0) == 100 ? *g_small : *g_warm;
  ::setenv("KESTROVE_HOME", (f.dir / "store").c_str(), 1);
  WorkManifest manifest = f.manifest;
  for (auto _ : state) {
    EntryDraft d;
    d.daw_context = DawContext{"Reaper", "linux"};
    d.content_refs = f.entries.back().content_refs;
    d.notes = "Vocal comp, second verse; bass re-amped";
    auto e = append_entry(f.paths, manifest, bench::kContributorId, f.key, std::move(d));
    if (!e.ok()) state.SkipWithError("append_entry failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_write_fsync_line(benchmark::State& state) {
  auto& f = warm_store();
  const std::string line = serialize_ledger_entry(f.entries.back()) + "\n";
  const auto path = f.dir / "bare.jsonl";
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  for (auto _ : state) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        ::fsync(fd) != 0) {
      state.SkipWithError("write failed");
    }
  }
  ::close(fd);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_read_ledger_100k(benchmark::State& state) {
  auto& f = long_ledger();
  for (auto _ : state) {
    auto r = read_ledger(f.paths.ledger_file);
    if (!r.ok() || r->entries.size() != 100'000) state.SkipWithError("read_ledger failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ledger_bytes));
}

void BM_read_file_100k(benchmark::State& state) {
  auto& f = long_ledger();
  for (auto _ : state) {
    auto r = read_file(f.paths.ledger_file);
    if (!r.ok()) state.SkipWithError("read_file failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ledger_bytes));
}

BENCHMARK(BM_append_entry)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_write_fsync_line)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_read_ledger_100k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_read_file_100k)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// "ours: R unit; reference: R unit; ratio" with `per_iteration` units done
// per iteration (entries or bytes), rates in units per second.
void print_rates(const bench::RatioReporter& r, const std::string& ours,
                 const std::string& reference, const char* unit, double per_iteration) {
  auto a = r.time(ours), b = r.time(reference);
  if (!a || !b) return;
  std::printf("%s: %.1f %s; %s: %.1f %s; ratio %.3f (reference time / ours)\n", ours.c_str(),
              per_iteration / *a, unit, reference.c_str(), per_iteration / *b, unit, *b / *a);
}

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_small = bench::make_ledger_fixture(100);
  g_warm = bench::make_ledger_fixture(1000);
  g_long = bench::make_ledger_fixture(100'000);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  // Times are in microseconds for the appends, milliseconds for the reads.
  print_rates(reporter, "BM_append_entry/100/min_time:2.000/real_time",
              "BM_write_fsync_line/min_time:2.000/real_time", "entries/s", 1e6);
  print_rates(reporter, "BM_append_entry/1000/min_time:2.000/real_time",
              "BM_write_fsync_line/min_time:2.000/real_time", "entries/s", 1e6);
  const double mb = static_cast<double>(long_ledger().ledger_bytes) / 1e6;
  print_rates(reporter, "BM_read_ledger_100k/iterations:10/real_time",
              "BM_read_file_100k/iterations:10/real_time", "MB/s", mb * 1e3);
  delete g_small;
  delete g_warm;
  delete g_long;
  return 0;
}
