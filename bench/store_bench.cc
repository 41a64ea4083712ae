// Object store throughput against the system's own tools on the same 1 GiB
// file:
//   hash_file                      vs  openssl dgst -sha256             (goal: ratio >= 0.9)
//   hash_and_store_file, new file  vs  cp, sync FILE, openssl dgst      (goal: >= 1.0, one
//                                      pass beats three; both copies flushed to disk)
//   hash_and_store_file, stored    vs  openssl dgst -sha256             (goal: >= 0.9)
// Each ratio is the reference's time over ours, so above 1 means we are faster.
// The file lives in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/blob_store.h"
#include "core/hash.h"
#include "ratio_reporter.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;

constexpr std::uint64_t kFileSize = 1ull << 30;

struct Fixture {
  fs::path dir;
  fs::path source;
  fs::path objects;
  fs::path copy;

  Fixture() {
    const char* base = std::getenv("QC_BENCH_DIR");
    std::string tmpl =
        ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "store_bench.XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    source = dir / "take.wav";
    objects = dir / "objects";
    copy = dir / "copy.wav";
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
    for (std::uint64_t written = 0; written < kFileSize; written += 1 << 20) {
      for (auto& w : chunk) w = rng();
      out.write(reinterpret_cast<const char*>(chunk.data()), 1 << 20);
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_hash_file(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto h = hash_file(f.source);
    if (!h.ok()) state.SkipWithError("hash_file failed");
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_openssl_dgst(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state)
    kestrove::bench::run_program({"openssl", "dgst", "-sha256", f.source.string()});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_hash_and_store_file(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto h = hash_and_store_file(f.source, f.objects);
    if (!h.ok()) state.SkipWithError("hash_and_store_file failed");
    state.PauseTiming();
    fs::remove_all(f.objects);  // every round writes a new object
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// A file signed again unchanged: its object exists, the copy is dropped.
void BM_hash_and_store_file_unchanged(benchmark::State& state) {
  auto& f = fixture();
  if (!hash_and_store_file(f.source, f.objects).ok()) state.SkipWithError("first store failed");
  for (auto _ : state) {
    auto h = hash_and_store_file(f.source, f.objects);
    if (!h.ok()) state.SkipWithError("hash_and_store_file failed");
    benchmark::DoNotOptimize(h);
  }
  fs::remove_all(f.objects);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_cp_then_openssl_dgst(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    kestrove::bench::run_program({"cp", f.source.string(), f.copy.string()});
    kestrove::bench::run_program({"openssl", "dgst", "-sha256", f.copy.string()});
    state.PauseTiming();
    fs::remove(f.copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// The same with the copy flushed to disk (`sync FILE` fsyncs it), as
// hash_and_store_file does before it renames its copy.
void BM_cp_sync_then_openssl_dgst(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    kestrove::bench::run_program({"cp", f.source.string(), f.copy.string()});
    kestrove::bench::run_program({"sync", f.copy.string()});
    kestrove::bench::run_program({"openssl", "dgst", "-sha256", f.copy.string()});
    state.PauseTiming();
    fs::remove(f.copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_hash_file)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_openssl_dgst)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_hash_and_store_file)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_hash_and_store_file_unchanged)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_cp_then_openssl_dgst)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_cp_sync_then_openssl_dgst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();  // the file is made before any timing starts
  kestrove::bench::print_load_average("before");
  kestrove::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  kestrove::bench::print_load_average("after");
  reporter.print_ratio("BM_hash_file/iterations:5/real_time",
                       "BM_openssl_dgst/iterations:5/real_time", ">= 0.9");
  reporter.print_ratio("BM_hash_and_store_file/iterations:5/real_time",
                       "BM_cp_sync_then_openssl_dgst/iterations:5/real_time",
                       ">= 1.0, new file, both copies flushed");
  reporter.print_ratio("BM_hash_and_store_file_unchanged/iterations:5/real_time",
                       "BM_openssl_dgst/iterations:5/real_time", ">= 0.9, object stored");
  reporter.print_ratio("BM_hash_and_store_file/iterations:5/real_time",
                       "BM_cp_then_openssl_dgst/iterations:5/real_time",
                       "none, cp's copy not flushed");
  benchmark::Shutdown();
  return 0;
}
