// Building an evidence pack of a 1,000-entry session whose take has two
// 100 MiB saved copies, against `cp` of the same two copies into a folder.
// The build fingerprints each copy as it writes it (a stored copy changed
// since signing is left out). Besides copying, it verifies the chain up to
// the take (one canonical hash and one Ed25519 check per entry), writes
// ledger.json and the certificate, reads those back and signs the list. The
// ratio (cp's time over ours) shows how close to a bare copy the whole build
// comes; MB/s counts the two copies' bytes.
//   build_evidence_pack (copies)     vs  cp of both copies
//   build_evidence_pack (no copies)  the cost of everything but the copies
//   verify_chain over 1,000 entries  the share of that cost the chain check takes
// The session lives in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../evidence/tests/session_fixture.h"
#include "core/chain_verify.h"
#include "evidence/evidence_pack.h"
#include "ratio_reporter.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrove;
using kestrove::testing::ScratchDir;
using kestrove::testing::SessionFixture;

constexpr std::uint64_t kCopySize = 100ull << 20;
constexpr size_t kEntries = 1000;

std::string random_bytes(std::uint64_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  std::mt19937_64 rng(seed);
  for (std::uint64_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t w = rng();
    std::memcpy(out.data() + i, &w, 8);
  }
  return out;
}

struct Fixture {
  std::unique_ptr<ScratchDir> dir;
  std::unique_ptr<SessionFixture> session;
  std::string checkpoint;
  std::vector<fs::path> objects;

  Fixture() {
    const char* base = std::getenv("QC_BENCH_DIR");
    dir =
        std::make_unique<ScratchDir>((base && *base) ? fs::path(base) : fs::temp_directory_path());
    session = std::make_unique<SessionFixture>(dir->path());
    const size_t who = session->add_contributor("Maya Lindqvist");
    for (size_t i = 0; i + 1 < kEntries; ++i) {
      session->add_entry(who, {SessionFixture::reference(ContentType::DawSession, "Song.rpp",
                                                         std::string(64, 'a'), 1234)});
    }
    const auto rpp =
        session->store_object(ContentType::DawSession, "Song.rpp", random_bytes(kCopySize, 1));
    const auto wav =
        session->store_object(ContentType::AudioBounce, "Song.wav", random_bytes(kCopySize, 2));
    checkpoint = session->add_entry(who, {rpp, wav}).entry_id;
    objects = {session->state.paths.objects_dir / rpp.sha256_hash,
               session->state.paths.objects_dir / wav.sha256_hash};
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void build_packs(benchmark::State& state, bool copies) {
  auto& f = fixture();
  const fs::path out = f.dir->path() / "out";
  for (auto _ : state) {
    auto r = build_evidence_pack(f.session->state, SessionFixture::contributor_id(0),
                                 f.session->key(0), {f.checkpoint, copies, copies, true}, out);
    if (!r.ok()) state.SkipWithError(r.error().display().c_str());
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  if (copies)
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kCopySize));
}

void BM_build_evidence_pack(benchmark::State& state) { build_packs(state, true); }
void BM_build_evidence_pack_no_copies(benchmark::State& state) { build_packs(state, false); }

void BM_verify_chain_1000(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto report =
        verify_chain(f.session->state.manifest.contributors, f.session->state.ledger.entries);
    if (report.issue) state.SkipWithError("the fixture's chain does not verify");
    benchmark::DoNotOptimize(report);
  }
}

void BM_cp_two_copies(benchmark::State& state) {
  auto& f = fixture();
  const fs::path out = f.dir->path() / "cp_out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::create_directories(out);
    state.ResumeTiming();
    kestrove::bench::run_program({"cp", f.objects[0].string(), (out / "Song.rpp").string()});
    kestrove::bench::run_program({"cp", f.objects[1].string(), (out / "Song.wav").string()});
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kCopySize));
}

BENCHMARK(BM_build_evidence_pack)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_cp_two_copies)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_build_evidence_pack_no_copies)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

BENCHMARK(BM_verify_chain_1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();  // the session is made before any timing starts
  kestrove::bench::print_load_average("before");
  kestrove::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  kestrove::bench::print_load_average("after");
  reporter.print_ratio("BM_build_evidence_pack/iterations:10/real_time",
                       "BM_cp_two_copies/iterations:10/real_time", ">= 0.8");
  const auto rest = reporter.time("BM_build_evidence_pack_no_copies/iterations:10/real_time");
  const auto verify = reporter.time("BM_verify_chain_1000/iterations:10/real_time");
  if (rest && verify) {
    std::printf("everything but the copies: %.1f ms, of which verifying 1,000 entries %.1f ms\n",
                *rest, *verify);
  }
  benchmark::Shutdown();
  return 0;
}
