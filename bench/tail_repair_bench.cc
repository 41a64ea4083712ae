// Loading and repairing a session whose ledger is three entries and then a
// hole up to 1 GiB (an unfinished last line of NUL bytes, as `truncate -s 1G`
// leaves) against `cat` of the same file: the load streams the long line by
// and keeps only its length and start; the repair finds the cut from the end,
// passing the hole unread, and keeps the cut bytes as a sparse file.
//   load + repair  vs  cat of the file    target: ratio >= 0.33 (at most 3x cat)
// and the peak memory of one load + repair (in a child process of its own),
// target: under 64 MiB above the start.
// The session lives in $QC_BENCH_DIR (default: the system's temporary folder);
// the hole takes no disk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/ledger.h"
#include "core/project_state.h"
#include "ledger_fixture.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using namespace kestrove::bench;

constexpr off_t kLedgerSize = off_t{1} << 30;

struct Fixture {
  fs::path dir;
  fs::path folder;
  ProjectPaths paths;
  std::string three;  // the three entries' lines

  Fixture() : dir(make_bench_folder("tail_repair")) {
    ::setenv("KESTROVE_HOME", (dir / "store").c_str(), 1);
    folder = dir / "song";
    paths = make_session_folder(folder, kWorkId);
    auto key = parse_signing_key(generate_keypair().value().private_key.view()).value();
    const std::vector<LedgerEntry> chain = signed_chain(3, key);
    three = ledger_text(chain);
    const Contributor ada{kContributorId,        "Ada",
                          key.public_key_text(), "2023-11-14T23:13:20+01:00",
                          std::nullopt,          std::nullopt};
    if (!write_manifest(paths.manifest_file,
                        session_manifest(kWorkId, "Song", {ada}, 3, chain.back().entry_hash))
             .ok() ||
        !write_project_config(paths.config_file, default_project_config()).ok()) {
      std::abort();
    }
    blow_up();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The three entries, then a hole up to 1 GiB; no cut file beside them.
  void blow_up() {
    for (const auto& f : fs::directory_iterator(paths.store_dir)) {
      if (f.path().filename().string().starts_with("ledger.jsonl.cut-")) fs::remove(f.path());
    }
    if (!write_file_atomic(paths.ledger_file, three).ok()) std::abort();
    if (::truncate(paths.ledger_file.c_str(), kLedgerSize) != 0) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

bool load_and_repair() {
  auto state = load_project_state(fixture().folder);
  if (!state.ok() || !state->ledger.incomplete_tail) return false;
  std::ostringstream warnings;
  if (!repair_ledger_tail(state.value(), warnings).ok()) return false;
  return fs::file_size(fixture().paths.ledger_file) == fixture().three.size();
}

void BM_LoadAndRepair(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fixture().blow_up();
    state.ResumeTiming();
    if (!load_and_repair()) std::abort();
  }
}

void BM_Cat(benchmark::State& state) {
  fixture().blow_up();
  for (auto _ : state) run_program({"cat", fixture().paths.ledger_file.string()});
}

BENCHMARK(BM_LoadAndRepair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  const PeakMemory peak = peak_memory_of(load_and_repair);

  RatioReporter reporter;
  run_benchmarks(reporter, LoadAverage::Print);
  reporter.print_ratio("BM_LoadAndRepair/iterations:5/real_time", "BM_Cat/iterations:5/real_time",
                       ">= 0.33");
  std::printf(
      "peak memory of a load + repair: %.1f MiB above the start (%.1f MiB resident); "
      "goal 64 MiB: ratio %.2f (goal / ours; target >= 1)\n",
      mebibytes(peak.rise()), mebibytes(peak.peak), 64.0 / std::max(mebibytes(peak.rise()), 0.01));
  benchmark::Shutdown();
  return 0;
}
