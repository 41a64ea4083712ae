// Time to write one evidence certificate (both pages built, rendered by
// libharu and written to a file). Reference: 50 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../evidence/tests/sample_summary.h"
#include "evidence/certificate.h"

namespace {

constexpr double kReferenceMs = 50.0;

void BM_WriteCertificate(benchmark::State& state) {
  char tmpl[] = "/tmp/kestrove-cert-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path path = std::filesystem::path(tmpl) / "certificate.pdf";
  const kestrove::PackSummary summary = kestrove::testing::sample_summary();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto r = kestrove::write_certificate_pdf(path, summary);
    if (!r.ok()) {
      state.SkipWithError(r.error().display().c_str());
      break;
    }
  }
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start;
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  // Mean wall time per certificate beside the reference.
  const double ms = elapsed.count() / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["ms_per_certificate"] = ms;
  state.counters["ratio_to_50ms"] = ms / kReferenceMs;
}
BENCHMARK(BM_WriteCertificate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
