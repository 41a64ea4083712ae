// Signing a take of a project file and two 500 MiB audio files.
//   checkpoint with copies     vs  cp of the three files, then sync of the copies
//   checkpoint without copies  vs  openssl dgst -sha256 of the three files
// With copies, a take reads each file once, fingerprints it and writes a
// durable copy into the object store; a bare durable copy is what it costs at
// least. Without copies it only fingerprints. The ratio is the reference's
// time over ours (target: about 1 with copies, at least 0.9 without).
// The files live in $QC_BENCH_DIR (default: the system's temporary folder);
// they need about 3 GiB of disk.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/key_store.h"
#include "core/project_init.h"
#include "jobs/checkpoint_job.h"
#include "platform/credential_store_fake.h"
#include "ratio_reporter.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using namespace kestrove::gui;

constexpr std::uint64_t kAudioSize = 500ull << 20;

void write_random(const fs::path& p, std::uint64_t n, std::uint64_t seed) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
  for (std::uint64_t done = 0; done < n; done += chunk.size() * 8) {
    for (auto& w : chunk) w = rng();
    out.write(reinterpret_cast<const char*>(chunk.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(n - done, chunk.size() * 8)));
  }
}

struct Fixture {
  fs::path dir;
  fs::path song;
  fs::path objects;
  std::vector<fs::path> files;
  FakeCredentialStore keys;

  Fixture() {
    const char* base = std::getenv("QC_BENCH_DIR");
    std::string tmpl =
        (((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "kestrove_cp.XXXXXX")
            .string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("KESTROVE_HOME", (dir / "store").c_str(), 1);
    install_credential_store(&keys);
    song = dir / "song";
    std::ostringstream quiet;
    InitOptions options;
    options.warnings = &quiet;
    auto made = init_project(song, "Bench", std::string("Bench"), true, options);
    if (!made.ok()) std::abort();
    objects = made->store_dir / "objects";
    files = {song / "Song.rpp", song / "mix.wav", song / "stems.wav"};
    write_random(files[0], 256 << 10, 1);
    write_random(files[1], kAudioSize, 2);
    write_random(files[2], kAudioSize, 3);
    // Old enough that the take does not wait for them to settle.
    for (const auto& f : files)
      fs::last_write_time(f, fs::last_write_time(f) - std::chrono::minutes(5));
    ::sync();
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

void checkpoint(bool copies) {
  Fixture& f = fixture();
  CheckpointRequest request;
  request.folder = f.song;
  request.extra_files = {f.files[1], f.files[2]};
  request.keep_copies = copies;
  auto [sender, receiver] = make_job_channel();
  run_checkpoint_job(sender, request);
  auto result = receiver.try_receive();
  if (!result || result->error() != nullptr) std::abort();
}

void BM_CheckpointWithCopies(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(f.objects, ec);  // every take writes its copies afresh
    ::sync();
    state.ResumeTiming();
    checkpoint(true);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kAudioSize);
}

void BM_CpThenSync(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path dest = f.dir / "cp-dest";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dest, ec);
    fs::create_directories(dest);
    ::sync();
    state.ResumeTiming();
    std::vector<std::string> cp{"cp"};
    for (const auto& file : f.files) cp.push_back(file.string());
    cp.push_back(dest.string());
    kestrove::bench::run_program(cp);
    // The copies and their folder made durable, as the take makes its own.
    std::vector<std::string> sync{"sync"};
    for (const auto& file : f.files) sync.push_back((dest / file.filename()).string());
    sync.push_back(dest.string());
    kestrove::bench::run_program(sync);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kAudioSize);
}

void BM_CheckpointWithoutCopies(benchmark::State& state) {
  for (auto _ : state) checkpoint(false);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kAudioSize);
}

void BM_OpensslDgst(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::vector<std::string> args{"openssl", "dgst", "-sha256"};
    for (const auto& file : f.files) args.push_back(file.string());
    kestrove::bench::run_program(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kAudioSize);
}

BENCHMARK(BM_CheckpointWithCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_CpThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_CheckpointWithoutCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_OpensslDgst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrove::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_CheckpointWithCopies/iterations:8/real_time",
                       "BM_CpThenSync/iterations:8/real_time", "about 1");
  reporter.print_ratio("BM_CheckpointWithoutCopies/iterations:6/real_time",
                       "BM_OpensslDgst/iterations:6/real_time", ">= 0.9");
  benchmark::Shutdown();
  return 0;
}
