// check_session_folder as the session lists call it, for every listed session
// on every frame:
//   * 100 sessions of 1,000 entries and 1,000 saved copies each: a warm
//     re-check of all of them with nothing changed (goal: 2 ms or less for
//     the 100), beside the same checks when every ledger and objects folder
//     changed since (each read again whole: the reference), and when every
//     ledger gained one appended line (read from where the last read
//     stopped);
//   * one session of 10,000 entries, warm and cold.
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pointer_file.h"
#include "core/session_check.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;

constexpr int kSessions = 100;
constexpr std::uint64_t kEntriesPerSession = 1'000;
constexpr std::uint64_t kLongSession = 10'000;

struct Store {
  fs::path dir;
  std::vector<RegistryEntry> rows;  // the 100 sessions
  RegistryEntry long_row;           // the 10,000-entry one
  std::vector<ProjectPaths> paths;  // the 100, then the long one
  std::string line;                 // one ledger line, for appending
  ~Store() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
Store* g_store = nullptr;

void write_or_abort(const fs::path& p, std::string_view text) {
  if (!write_file_atomic(p, text).ok()) std::abort();
}

// A session whose ledger has `entries` full-length lines (unsigned: the
// check reads them without verifying) and `objects` saved copies.
ProjectPaths make_session(const fs::path& studio, const std::string& work_id, std::uint64_t entries,
                          int objects, RegistryEntry* row) {
  const fs::path folder = studio / work_id;
  const ProjectPaths paths = bench::make_session_folder(folder, work_id);
  std::string ledger;
  for (std::uint64_t i = 0; i < entries; ++i) {
    ledger += serialize_ledger_entry(bench::unsigned_entry(i));
    ledger += '\n';
  }
  write_or_abort(paths.ledger_file, ledger);
  for (int k = 0; k < objects; ++k) {
    char name[65];
    std::snprintf(name, sizeof name, "%064x", k);
    const int fd = ::open((paths.objects_dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, 1000 + k) != 0) std::abort();
    ::close(fd);
  }
  *row = RegistryEntry{work_id, folder.string(), std::nullopt, "2026-01-01T00:00:00+00:00"};
  return paths;
}

Store* make_store() {
  auto* s = new Store{bench::make_bench_folder("session_check_bench"), {}, {}, {}, {}};
  ::setenv("KESTROVE_HOME", (s->dir / "store").c_str(), 1);
  for (int k = 0; k < kSessions; ++k) {
    char work_id[40];
    std::snprintf(work_id, sizeof work_id, "5f1c2a7e-8b3d-4e6f-a1b2-%012d", k);
    RegistryEntry row;
    s->paths.push_back(make_session(s->dir / "studio", work_id, kEntriesPerSession, 1000, &row));
    s->rows.push_back(row);
  }
  s->paths.push_back(make_session(s->dir / "studio", "5f1c2a7e-8b3d-4e6f-a1b2-ffffffffffff",
                                  kLongSession, 1000, &s->long_row));
  s->line = serialize_ledger_entry(bench::unsigned_entry(kEntriesPerSession)) + "\n";
  // Files whose last change is this recent are read again on every check;
  // past that the check trusts what it remembers.
  ::usleep(300'000);
  return s;
}

void check_all(benchmark::State& state, const std::vector<RegistryEntry>& rows) {
  for (const RegistryEntry& row : rows) {
    auto r = check_session_folder(row);
    if (!std::holds_alternative<SessionFolderStatus>(r)) state.SkipWithError("check failed");
    benchmark::DoNotOptimize(r);
  }
}

// Every ledger and objects folder gets a new modification time: the next
// check reads each again whole.
void change_times(const std::vector<ProjectPaths>& paths, std::int64_t round) {
  const struct timespec t = {1'700'000'000 + round, 0};
  const struct timespec times[2] = {t, t};
  for (const ProjectPaths& p : paths) {
    if (::utimensat(AT_FDCWD, p.ledger_file.c_str(), times, 0) != 0 ||
        ::utimensat(AT_FDCWD, p.objects_dir.c_str(), times, 0) != 0) {
      std::abort();
    }
  }
}

void BM_check_100_sessions_warm(benchmark::State& state) {
  check_all(state, g_store->rows);  // what is read now is remembered
  for (auto _ : state) check_all(state, g_store->rows);
}

void BM_check_100_sessions_cold(benchmark::State& state) {
  const std::vector<ProjectPaths> paths(g_store->paths.begin(), g_store->paths.begin() + kSessions);
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    change_times(paths, ++round);
    state.ResumeTiming();
    check_all(state, g_store->rows);
  }
}

void BM_check_100_sessions_after_an_append(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < kSessions; ++k) {
      const int fd = ::open(g_store->paths[k].ledger_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0 || ::write(fd, g_store->line.data(), g_store->line.size()) !=
                        static_cast<ssize_t>(g_store->line.size())) {
        std::abort();
      }
      ::close(fd);
    }
    state.ResumeTiming();
    check_all(state, g_store->rows);
  }
}

void BM_check_10k_warm(benchmark::State& state) {
  const std::vector<RegistryEntry> rows{g_store->long_row};
  check_all(state, rows);
  for (auto _ : state) check_all(state, rows);
}

void BM_check_10k_cold(benchmark::State& state) {
  const std::vector<RegistryEntry> rows{g_store->long_row};
  const std::vector<ProjectPaths> paths{g_store->paths.back()};
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    change_times(paths, ++round);
    state.ResumeTiming();
    check_all(state, rows);
  }
}

BENCHMARK(BM_check_100_sessions_warm)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_check_10k_warm)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_check_100_sessions_cold)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_check_10k_cold)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_check_100_sessions_after_an_append)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  g_store = make_store();
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter, bench::LoadAverage::Print);
  const auto warm = reporter.time("BM_check_100_sessions_warm/min_time:1.000/real_time");
  const auto cold = reporter.time("BM_check_100_sessions_cold/min_time:1.000/real_time");
  const auto grown = reporter.time("BM_check_100_sessions_after_an_append/iterations:20/real_time");
  if (warm && cold) {
    std::printf(
        "check_session_folder, 100 sessions x 1,000 entries: warm re-check %.3f ms (goal <= 2 "
        "ms); read again whole %.1f ms; ratio %.0f (reference time / ours)\n",
        *warm, *cold, *cold / *warm);
  }
  if (grown) {
    std::printf("check_session_folder, 100 sessions each one line longer: %.2f ms\n", *grown);
  }
  const auto warm10k = reporter.time("BM_check_10k_warm/min_time:1.000/real_time");
  const auto cold10k = reporter.time("BM_check_10k_cold/min_time:1.000/real_time");
  if (warm10k && cold10k) {
    std::printf(
        "check_session_folder, 10,000 entries: warm %.3f ms; read again whole %.2f ms; ratio %.0f "
        "(reference time / ours)\n",
        *warm10k, *cold10k, *cold10k / *warm10k);
  }
  delete g_store;
  return 0;
}
