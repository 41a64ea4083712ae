// "Check everything" over 100 sessions of 1,000 signed entries each: the wall
// time of run_verify_all_job (reading, parsing, verifying and recording every
// session) beside one verify_chain of 100,000 entries already in memory on one
// thread, the same signature work done serially. The sessions are independent,
// so the job spreads them over the machine's cores; the ratio (ours /
// reference) shows what that buys. Files live in $QC_BENCH_DIR (default: the
// system's temporary folder).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

#include "core/chain_verify.h"
#include "core/project_config.h"
#include "core/registry.h"
#include "jobs/job_protocol.h"
#include "jobs/verification_jobs.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

namespace kestrove {
namespace {

constexpr int kSessions = 100;
constexpr std::uint64_t kEntriesPerSession = 1'000;

struct Store {
  std::filesystem::path dir;
  std::vector<Contributor> contributors;
  std::vector<LedgerEntry> all_entries;  // one chain of every entry, for the reference
  ~Store() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
Store* g_store = nullptr;

Store* make_store() {
  auto* s = new Store{bench::make_bench_folder("verify_all_bench"), {}, {}};
  ::setenv("KESTROVE_HOME", (s->dir / "store").c_str(), 1);
  auto pair = generate_keypair().value();
  SigningKey key = parse_signing_key(pair.private_key.view()).value();
  s->contributors.push_back(Contributor{bench::kContributorId, "Ada", pair.public_key,
                                        "2023-11-14T23:13:20+01:00", std::nullopt, std::nullopt});

  // Every session holds the same signed chain under its own work_id.
  const std::vector<LedgerEntry> chain = bench::signed_chain(kEntriesPerSession, key);
  const std::string ledger_text = bench::ledger_text(chain);
  Registry registry;
  for (int k = 0; k < kSessions; ++k) {
    char work_id[37];
    std::snprintf(work_id, sizeof work_id, "5f1c2a7e-8b3d-4e6f-a1b2-%012d", k);
    const std::filesystem::path folder = s->dir / ("session-" + std::to_string(k));
    const ProjectPaths paths = bench::make_session_folder(folder, work_id);
    const WorkManifest m =
        bench::session_manifest(work_id, "Session " + std::to_string(k), s->contributors,
                                kEntriesPerSession, chain.back().entry_hash);
    if (!write_manifest(paths.manifest_file, m).ok()) std::abort();
    if (!write_project_config(paths.config_file, default_project_config()).ok()) std::abort();
    if (!write_file_atomic(paths.ledger_file, ledger_text).ok()) std::abort();
    registry.projects.push_back(RegistryEntry{work_id, folder.string(), m.title, m.created_at});
  }
  if (!save_registry(s->dir / "store" / "registry.json", registry).ok()) std::abort();

  // The reference: one chain of as many entries, signed by the same key.
  s->all_entries = bench::signed_chain(kSessions * kEntriesPerSession, key);
  return s;
}

void BM_verify_all_job(benchmark::State& state) {
  for (auto _ : state) {
    auto [tx, rx] = gui::make_job_channel();
    gui::run_verify_all_job(std::move(tx));
    auto result = rx.try_receive();
    const auto* all = result ? result->get_if<gui::JobResult::AllVerified>() : nullptr;
    if (all == nullptr || all->summary.checked != kSessions || !all->summary.failures.empty()) {
      state.SkipWithError("not every session verified");
    }
  }
}

void BM_verify_chain_100k_one_thread(benchmark::State& state) {
  for (auto _ : state) {
    VerifyReport r = verify_chain(g_store->contributors, g_store->all_entries, VerifyPool{1});
    if (r.issue || r.verified_count != kSessions * kEntriesPerSession) {
      state.SkipWithError("chain did not verify");
    }
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_verify_all_job)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_verify_chain_100k_one_thread)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_store = make_store();
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter);
  const auto ours = reporter.time("BM_verify_all_job/min_time:3.000/real_time");
  const auto reference = reporter.time("BM_verify_chain_100k_one_thread/min_time:3.000/real_time");
  if (ours && reference) {
    std::printf(
        "run_verify_all_job (%d sessions x %llu entries, up to %u threads) vs one verify_chain "
        "of %llu entries on one thread: %.0f ms vs %.0f ms, ratio %.2f (ours / reference; "
        "target well below 1)\n",
        kSessions, static_cast<unsigned long long>(kEntriesPerSession),
        std::thread::hardware_concurrency(),
        static_cast<unsigned long long>(kSessions * kEntriesPerSession), *ours, *reference,
        *ours / *reference);
  }
  delete g_store;
  return 0;
}
