// The peak memory of the cold folder check and of the overview summary of
// one registered session whose ledger holds 1,000,000 entries, each in a
// child process of its own (a fresh one: the check remembers nothing yet).
// Both take the entries as they stream by and keep only their figures, so
// the target is a peak under 64 MiB above the start whatever the length:
// printed as the ratio 64 MiB / ours (target >= 1). Their times are shown
// too. Each entry fingerprints files of its own, as takes of a changing
// project do. The session lives in $QC_BENCH_DIR (default: the system's
// temporary folder); its ledger takes about 1 GB of disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/session_check.h"
#include "core/sha256.h"
#include "ledger_fixture.h"
#include "peak_memory.h"
#include "ratio_reporter.h"
#include "views/overview/overview_summary.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using namespace kestrove::bench;

constexpr std::uint64_t kEntries = 1'000'000;

struct Fixture {
  fs::path dir;
  fs::path store;
  RegistryEntry row;

  Fixture() : dir(make_bench_folder("history_memory")) {
    store = dir / "store";
    ::setenv("KESTROVE_HOME", store.c_str(), 1);
    const fs::path folder = dir / "song";
    const ProjectPaths paths = make_session_folder(folder, kWorkId);
    const std::string head = write_ledger(
        paths.ledger_file, kEntries,
        [](std::uint64_t i) {
          LedgerEntry e = unsigned_entry(i);
          for (auto& ref : e.content_refs) {
            ref.sha256_hash = sha256_hex(ref.storage.local_path + std::to_string(i));
          }
          return e;
        },
        nullptr);
    const Contributor ada{
        kContributorId, "Ada",       std::string(43, 'A') + "=", "2023-11-14T23:13:20+01:00",
        std::nullopt,   std::nullopt};
    if (!write_manifest(paths.manifest_file,
                        session_manifest(kWorkId, "Song", {ada}, kEntries, head))
             .ok() ||
        !write_project_config(paths.config_file, default_project_config()).ok()) {
      std::abort();
    }
    row = RegistryEntry{kWorkId, folder.string(), "Song", "2023-11-14T23:13:20+01:00"};
    Registry registry;
    registry.projects.push_back(row);
    if (!save_registry(store / "registry.json", registry).ok()) std::abort();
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

bool check_folder() {
  const auto status = check_session_folder(fixture().row);
  const auto* s = std::get_if<SessionFolderStatus>(&status);
  return s && s->take_count == kEntries;
}

bool summarise() {
  gui::OverviewInputs inputs;
  inputs.store_root = fixture().store;
  inputs.now = now_timestamp();
  const gui::OverviewSummary summary = gui::compute_overview_summary(inputs);
  return summary.sessions_tracked == 1 && summary.longest_unsigned.has_value();
}

void BM_FolderCheckCold(benchmark::State& state) {
  for (auto _ : state) {
    // A ledger the check has not seen: a file of its own each time.
    state.PauseTiming();
    const fs::path ledger = fixture().store / "projects" / kWorkId / "ledger.jsonl";
    fs::copy_file(ledger, ledger.string() + ".new", fs::copy_options::overwrite_existing);
    fs::rename(ledger.string() + ".new", ledger);
    state.ResumeTiming();
    if (!check_folder()) std::abort();
  }
}

void BM_OverviewSummary(benchmark::State& state) {
  for (auto _ : state) {
    if (!summarise()) std::abort();
  }
}

BENCHMARK(BM_FolderCheckCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OverviewSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void print_peak(const char* what, const PeakMemory& peak) {
  std::printf(
      "peak memory of %s at %llu entries: %.1f MiB above the start (%.1f MiB resident); "
      "goal 64 MiB: ratio %.2f (goal / ours; target >= 1)\n",
      what, static_cast<unsigned long long>(kEntries), mebibytes(peak.rise()), mebibytes(peak.peak),
      64.0 / std::max(mebibytes(peak.rise()), 0.01));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  const PeakMemory check = peak_memory_of(check_folder);
  const PeakMemory summary = peak_memory_of(summarise);

  RatioReporter reporter;
  run_benchmarks(reporter, LoadAverage::Print);
  print_peak("the cold folder check", check);
  print_peak("the overview summary", summary);
  benchmark::Shutdown();
  return 0;
}
