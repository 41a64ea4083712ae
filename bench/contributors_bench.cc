// append_entry on a session whose manifest lists 1, 1,000 and 100,000
// contributors, in milliseconds per append, beside its yardstick: reading,
// parsing and atomically rewriting that same manifest.json, which every append
// must do. The ratio (yardstick time / ours) should stay about the same as
// the manifest grows, and ours should grow no faster than the manifest's size.
// Files live in $QC_BENCH_DIR (default: the system's temporary folder).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "core/store_file.h"
#include "ledger_fixture.h"
#include "ratio_reporter.h"

namespace kestrove {
namespace {

// The manifest's lengths compared.
constexpr std::int64_t kCounts[] = {1, 1000, 100000};
// Each count becomes the benchmark's argument, which state.range(0) gives back as the key into
// g_sessions and which also appears in the reported name that main looks up.
void contributor_counts(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : kCounts) b->Arg(n);
}

// Filled by main before the benchmarks run, since they look their session up with at(), which
// throws on a missing count. main deletes the fixtures once the figures are printed.
std::map<std::int64_t, bench::LedgerFixture*> g_sessions;

// A 10-entry session whose manifest lists `count` contributors.
bench::LedgerFixture* session_with_contributors(std::int64_t count) {
  // The ledger starts at the same ten entries for every count, so differences between the sizes
  // come from the manifest.
  bench::LedgerFixture* f = bench::make_ledger_fixture(10);
  // A copy, not a reference: push_back below may move the list's elements and leave a reference
  // dangling.
  const Contributor signer = f->manifest.contributors[0];
  // Starts at 1 because the signer already takes one place: a count of 1 adds nobody, a count of
  // 1,000 adds 999.
  for (std::int64_t i = 1; i < count; ++i) {
    Contributor c = signer;
    char id[48];
    // Zero-padding to twelve digits keeps the shape of a UUID and makes each id distinct: i = 999
    // ends in 000000000999. The 36 characters and the terminator fit in id.
    std::snprintf(id, sizeof id, "d0000000-0000-4000-8000-%012lld", static_cast<long long>(i));
    c.contributor_id = id;
    c.display_name = "Contributor " + std::to_string(i);
    f->manifest.contributors.push_back(std::move(c));
  }
  // The file has to match the list in memory: BM_manifest_rewrite reads it back and main takes its
  // size for the growth figure.
  if (!write_manifest(f->paths.manifest_file, f->manifest).ok()) std::abort();
  return f;
}

void BM_append_entry_contributors(benchmark::State& state) {
  bench::LedgerFixture& f = *g_sessions.at(state.range(0));
  ::setenv("KESTROVE_HOME", (f.dir / "store").c_str(), 1);
  // Copied once, outside the timed loop, because copying 100,000 contributors would otherwise
  // count as part of an append.
  WorkManifest manifest = f.manifest;
  for (auto _ : state) {
    // Made anew in each iteration, since the draft is moved into append_entry.
    EntryDraft d;
    d.notes = "Vocal comp, second verse";
    auto e = append_entry(f.paths, manifest, bench::kContributorId, f.key, std::move(d));
    if (!e.ok()) state.SkipWithError(e.error().display().c_str());
  }
}

void BM_manifest_rewrite(benchmark::State& state) {
  bench::LedgerFixture& f = *g_sessions.at(state.range(0));
  for (auto _ : state) {
    auto text = read_store_text(f.paths.manifest_file);
    if (!text.ok()) state.SkipWithError("read failed");
    auto m = parse_work_manifest(text.value());
    if (!m.ok()) state.SkipWithError("parse failed");
    if (!write_manifest(f.paths.manifest_file, m.value()).ok()) state.SkipWithError("write failed");
  }
}

// The minimum time and the real-time setting become part of the reported name, so a change here
// needs the same change in main's name().
BENCHMARK(BM_append_entry_contributors)
    ->Apply(contributor_counts)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_manifest_rewrite)
    ->Apply(contributor_counts)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  using namespace kestrove;
  benchmark::Initialize(&argc, argv);
  std::map<std::int64_t, std::uintmax_t> manifest_bytes;
  for (std::int64_t n : kCounts) {
    g_sessions[n] = session_with_contributors(n);
    // Taken before any benchmark runs, so the size is that of the manifest as the fixture wrote
    // it.
    manifest_bytes[n] = std::filesystem::file_size(g_sessions[n]->paths.manifest_file);
  }
  bench::RatioReporter reporter;
  bench::run_benchmarks(reporter);
  const auto name = [](const char* bm, std::int64_t n) {
    return std::string(bm) + "/" + std::to_string(n) + "/min_time:1.000/real_time";
  };
  for (std::int64_t n : kCounts) {
    auto ours = reporter.time(name("BM_append_entry_contributors", n));
    auto ref = reporter.time(name("BM_manifest_rewrite", n));
    // A benchmark left out by a command-line filter has no time, and its line is then skipped.
    if (!ours || !ref) continue;
    std::printf(
        "append_entry, %lld contributors (manifest %.1f KB): %.3f ms; manifest read+parse+write: "
        "%.3f ms; ratio %.3f (reference time / ours)\n",
        static_cast<long long>(n), static_cast<double>(manifest_bytes[n]) / 1e3, *ours, *ref,
        *ref / *ours);
  }
  auto small = reporter.time(name("BM_append_entry_contributors", 1000));
  auto large = reporter.time(name("BM_append_entry_contributors", 100000));
  if (small && large) {
    // If the time grows 50-fold while the manifest grows 100-fold, the last figure is 0.50; above
    // 1, appends slow down faster than the manifest grows.
    std::printf(
        "growth from 1,000 to 100,000 contributors: time x%.1f, manifest size x%.1f (time "
        "growth / size growth %.2f; at most about 1 expected)\n",
        *large / *small, static_cast<double>(manifest_bytes[100000]) / manifest_bytes[1000],
        (*large / *small) / (static_cast<double>(manifest_bytes[100000]) / manifest_bytes[1000]));
  }
  for (auto& [n, f] : g_sessions) delete f;
  return 0;
}
