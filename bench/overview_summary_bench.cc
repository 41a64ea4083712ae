// The overview's figures for 100 sessions of 1,000 takes each, computed from
// nothing held in memory (the way the App builds them at start-up and after
// "Check everything"): compute_overview_summary on its pool of threads,
// beside `cat` reading the same files into /dev/null (the reference: the bytes
// the pass has to read, in one process), and beside the same pass on one
// thread (what the pool buys). Every take captures a project file and a
// bounce of its own, so each session probes 2,000 fingerprints; the project
// copies are in the object store. The files stay in the page cache between
// runs. They live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ledger_entry.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry.h"
#include "core/store_paths.h"
#include "core/time.h"
#include "ledger_fixture.h"
#include "platform/files.h"
#include "ratio_reporter.h"
#include "run_program.h"
#include "views/overview/overview_summary.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;

constexpr int kSessions = 100;
constexpr std::uint64_t kEntriesPerSession = 1'000;

struct Store {
  fs::path dir;
  fs::path root;
  std::vector<std::string> files;  // every file the pass reads, for the reference
  ~Store() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
Store* g_store = nullptr;

std::string fingerprint(int session, std::uint64_t entry, int file) {
  return fmt::format("{:048x}{:016x}", 0,
                     (static_cast<std::uint64_t>(session) << 40) | (entry << 2) |
                         static_cast<std::uint64_t>(file));
}

void touch(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  ::close(fd);
}

// A project file saved before the first take, so that nothing is unsigned.
void touch_before(const fs::path& p, Timestamp t) {
  touch(p);
  const timespec times[2] = {{t.seconds, 0}, {t.seconds, 0}};
  if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) std::abort();
}

Store* make_store() {
  const fs::path dir = bench::make_bench_folder("overview_summary_bench");
  auto* s = new Store{dir, dir / "store", {}};
  ::setenv("KESTROVE_HOME", s->root.c_str(), 1);

  const Timestamp now = now_timestamp();
  const Contributor holder{bench::kContributorId,
                           "Ada",
                           std::string(43, 'A') + "=",
                           format_local_rfc3339(Timestamp{now.seconds - 90 * 86'400, 0}),
                           std::nullopt,
                           format_local_rfc3339(now)};
  Registry registry;
  for (int k = 0; k < kSessions; ++k) {
    const std::string work_id = fmt::format("5f1c2a7e-8b3d-4e6f-a1b2-{:012}", k);
    const fs::path folder = s->dir / "studio" / fmt::format("Session {}", k);
    const ProjectPaths paths = bench::make_session_folder(folder, work_id);
    touch_before(folder / "Song.rpp", Timestamp{now.seconds - 60 * 86'400, 0});

    // A take every hour up to an hour ago; the entries are not signed (the pass
    // reads them without checking), but every line has its full length.
    std::string ledger;
    for (std::uint64_t i = 0; i < kEntriesPerSession; ++i) {
      LedgerEntry e = bench::unsigned_entry(i);
      e.timestamp_local = format_local_rfc3339(
          Timestamp{now.seconds - static_cast<std::int64_t>(kEntriesPerSession - i) * 3600, 0});
      for (int f = 0; f < 2; ++f) e.content_refs[f].sha256_hash = fingerprint(k, i, f);
      touch(paths.objects_dir / e.content_refs[0].sha256_hash);
      ledger += serialize_ledger_entry(e);
      ledger += '\n';
    }
    if (!write_file_atomic(paths.ledger_file, ledger).ok()) std::abort();

    const WorkManifest m = bench::session_manifest(work_id, fmt::format("Session {}", k), {holder},
                                                   kEntriesPerSession, std::string(64, 'c'));
    if (!write_manifest(paths.manifest_file, m).ok()) std::abort();
    ProjectConfig config = default_project_config();
    config.verification_history.last_verified_at = format_utc_rfc3339(now);
    config.verification_history.last_verified_ok = true;
    if (!write_project_config(paths.config_file, config).ok()) std::abort();

    registry.projects.push_back(
        RegistryEntry{work_id, folder.string(), m.title, holder.key_created_at});
    for (const fs::path& p :
         {paths.pointer_file, paths.manifest_file, paths.config_file, paths.ledger_file}) {
      s->files.push_back(p.string());
    }
  }
  if (!save_registry(s->root / "registry.json", registry).ok()) std::abort();
  s->files.insert(s->files.begin(), (s->root / "registry.json").string());
  return s;
}

void run_summary(benchmark::State& state, unsigned threads) {
  const gui::OverviewInputs inputs{g_store->root, {}, now_timestamp(), threads};
  for (auto _ : state) {
    gui::OverviewSummary summary = gui::compute_overview_summary(inputs);
    if (summary.sessions_tracked != kSessions || !summary.attention.empty() ||
        summary.sessions_signed_this_month != kSessions) {
      state.SkipWithError("unexpected figures");
    }
    benchmark::DoNotOptimize(summary);
  }
}

void BM_overview_summary_pool(benchmark::State& state) { run_summary(state, 0); }
void BM_overview_summary_one_thread(benchmark::State& state) { run_summary(state, 1); }

void BM_cat_same_files(benchmark::State& state) {
  std::vector<std::string> args{"cat"};
  args.insert(args.end(), g_store->files.begin(), g_store->files.end());
  for (auto _ : state) bench::run_program(args);
}

BENCHMARK(BM_overview_summary_pool)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_overview_summary_one_thread)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();
BENCHMARK(BM_cat_same_files)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_store = make_store();
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter);
  const auto pool = reporter.time("BM_overview_summary_pool/min_time:3.000/real_time");
  const auto one = reporter.time("BM_overview_summary_one_thread/min_time:3.000/real_time");
  const auto cat = reporter.time("BM_cat_same_files/min_time:3.000/real_time");
  if (pool && cat) {
    std::printf(
        "compute_overview_summary (%d sessions x %llu entries, up to %u threads) vs cat of the "
        "same files > /dev/null: %.1f ms vs %.1f ms, ratio %.2f (ours / reference)\n",
        kSessions, static_cast<unsigned long long>(kEntriesPerSession),
        std::thread::hardware_concurrency(), *pool, *cat, *pool / *cat);
  }
  if (pool && one) {
    std::printf(
        "compute_overview_summary on one thread vs on the pool: %.1f ms vs %.1f ms, speed-up "
        "%.2f (one thread / pool; up to %u cores)\n",
        *one, *pool, *one / *pool, std::thread::hardware_concurrency());
  }
  delete g_store;
  return 0;
}
