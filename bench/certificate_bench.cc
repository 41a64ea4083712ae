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

#include "evidence/certificate.h"

namespace {

kestrove::PackSummary bench_summary() {
  kestrove::PackSummary s;
  s.entry_id = "6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42";
  s.work_id = "b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73";
  s.take_label = "Take 12 · 14 Mar 2025, 16:05";
  s.timestamp_local = "2025-03-14T16:05:09.123+01:00";
  s.files_line = "2 files · 48.3 MB";
  s.chain_status = "verified, no gaps";
  s.signers_line = "1 signer";
  s.signer_name = "Maya Lindqvist";
  s.key_created = "2 Jan 2025, 09:07";
  s.statement =
      "On 14 Mar 2025, 16:05, Maya Lindqvist held these exact files, signed with a key created on "
      "2 Jan 2025, 09:07. Any change to them after that date breaks the signature — so this is "
      "what the work looked like before anything else existed.";
  s.project_file = kestrove::PackFileInfo{
      "Night Drive.als", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      183'402, true};
  s.audio_file = kestrove::PackFileInfo{
      "Night Drive (bounce).wav",
      "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae", 50'645'123, false};
  s.causal_position = 11;
  return s;
}

constexpr double kReferenceMs = 50.0;

void BM_WriteCertificate(benchmark::State& state) {
  char tmpl[] = "/tmp/kestrove-cert-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path path = std::filesystem::path(tmpl) / "certificate.pdf";
  const kestrove::PackSummary summary = bench_summary();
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
