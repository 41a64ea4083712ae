// Signing a take without copies in sessions whose histories hold 1,000,
// 100,000 and 1,000,000 signed entries: its time, and its peak memory (in a
// child process of its own), each beside the same take at 1,000 entries.
// A take reads none of the history (only the manifest, config.json and the
// ledger's end), so the targets are a time ratio of at least 1/1.5 = 0.67
// (reference time / ours) and a peak that does not grow with the history.
// The sessions live in $QC_BENCH_DIR (default: the system's temporary
// folder); the 1,000,000-entry ledger takes about 1 GB of disk and some
// seconds to write.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/key_store.h"
#include "jobs/checkpoint_job.h"
#include "ledger_fixture.h"
#include "peak_memory.h"
#include "platform/credential_store_fake.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using namespace kestrove::bench;
using namespace kestrove::gui;

constexpr std::uint64_t kSizes[] = {1'000, 100'000, 1'000'000};

struct Fixture {
  fs::path dir;
  FakeCredentialStore keys;
  std::map<std::uint64_t, fs::path> folders;  // by ledger length

  Fixture() : dir(make_bench_folder("take_history")) {
    ::setenv("KESTROVE_HOME", (dir / "store").c_str(), 1);
    install_credential_store(&keys);
    auto pair = generate_keypair();
    if (!pair.ok() || !store_private_key(kContributorId, pair->private_key.view()).ok()) {
      std::abort();
    }
    const SigningKey key = parse_signing_key(pair->private_key.view()).value();
    const Contributor ada{kContributorId,   "Ada",
                          pair->public_key, "2023-11-14T23:13:20+01:00",
                          std::nullopt,     std::nullopt};
    for (std::uint64_t n : kSizes) {
      char id[40];
      std::snprintf(id, sizeof id, "5f1c2a7e-8b3d-4e6f-a1b2-%012llu",
                    static_cast<unsigned long long>(n));
      const fs::path folder = dir / ("song " + std::to_string(n));
      const ProjectPaths paths = make_session_folder(folder, id);
      const std::string head = write_ledger(
          paths.ledger_file, n, [](std::uint64_t i) { return typical_entry(i, ""); }, &key);
      if (!write_manifest(paths.manifest_file, session_manifest(id, "Song", {ada}, n, head)).ok() ||
          !write_project_config(paths.config_file, default_project_config()).ok()) {
        std::abort();
      }
      // The project file the take fingerprints, old enough not to be waited for.
      std::ofstream(folder / "Song.rpp") << std::string(256 << 10, 'r');
      fs::last_write_time(folder / "Song.rpp",
                          fs::last_write_time(folder / "Song.rpp") - std::chrono::minutes(5));
      folders[n] = folder;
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

// One take without copies of the session whose ledger holds `n` entries.
bool take(std::uint64_t n) {
  CheckpointRequest request;
  request.folder = fixture().folders.at(n);
  request.keep_copies = false;
  auto [sender, receiver] = make_job_channel();
  run_checkpoint_job(sender, request);
  auto result = receiver.try_receive();
  return result && result->error() == nullptr;
}

void BM_TakeWithoutCopies(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    if (!take(n)) std::abort();
  }
}
BENCHMARK(BM_TakeWithoutCopies)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Peak memory first, in children forked while this process holds little.
  fixture();
  std::map<std::uint64_t, PeakMemory> peaks;
  for (std::uint64_t n : kSizes) peaks[n] = peak_memory_of([n] { return take(n); });

  RatioReporter reporter;
  run_benchmarks(reporter, LoadAverage::Print);
  for (std::uint64_t n : {100'000ull, 1'000'000ull}) {
    reporter.print_ratio("BM_TakeWithoutCopies/" + std::to_string(n) + "/iterations:30/real_time",
                         "BM_TakeWithoutCopies/1000/iterations:30/real_time", ">= 0.67");
  }
  for (std::uint64_t n : kSizes) {
    std::printf(
        "peak memory of a take at %llu entries: %.1f MiB above the start (%.1f MiB "
        "resident); ratio to the take at 1000 entries %.2f (target: about 1)\n",
        static_cast<unsigned long long>(n), mebibytes(peaks[n].rise()), mebibytes(peaks[n].peak),
        static_cast<double>(peaks[1'000].rise()) /
            static_cast<double>(std::max<std::uint64_t>(peaks[n].rise(), 1)));
  }
  benchmark::Shutdown();
  return 0;
}
