// Cryptography figures, each beside its yardstick:
//   * SHA-256 over 256 MiB in memory, against `openssl dgst -sha256` of the
//     same bytes in a file (ratio of throughputs, target >= 0.9);
//   * Ed25519 verifications per second, and entry hashes (canonical form +
//     SHA-256) per second for a typical entry (target: one hash well under a
//     tenth of one verification);
//   * one Argon2id derivation with the costs backups are written with.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/entry_hash.h"
#include "core/key_backup_crypto.h"
#include "core/keys.h"
#include "core/sha256.h"

// POSIX leaves this declaration to the program. It hands our own environment to the openssl
// process.
extern char** environ;

namespace kestrove {
namespace {

constexpr size_t kBigBytes = size_t{256} << 20;

// Built on the first call and kept, so the benchmark and print_comparisons hash the same bytes.
// Callers fetch it before their timing starts, which keeps the cost of filling it out of the
// figures.
const std::string& big_buffer() {
  static const std::string data = [] {
    std::string s(kBigBytes, '\0');
    // The start value is fixed, so every run hashes the same data. It must not be zero: the shifts
    // and xors below would then yield zeros for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < s.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Spreads each 64-bit word over eight bytes, lowest first. The second bound matters only if
      // the size stops being a multiple of eight.
      for (size_t k = 0; k < 8 && i + k < s.size(); ++k) s[i + k] = static_cast<char>(x >> (8 * k));
    }
    return s;
  }();
  return data;
}

LedgerEntry typical_entry() {
  LedgerEntry e;
  e.entry_id = "3f2b8c1e-9d4a-4e6f-8b7c-1a2d3e4f5a6b";
  e.contributor_id = "6f1d2c3b-4a59-4e87-b6c5-d4e3f2a1b0c9";
  e.causal_position = 41;
  e.parent_entry_hashes = {"1be74a670841ffcdfb912ba3733308d3859f885f93d9b292a4c4fb886923aca9"};
  e.timestamp_local = "2025-03-01T14:02:11.250123456+01:00";
  e.event_type = EventType::SessionSave;
  e.daw_context = DawContext{"Ableton Live", "linux"};
  const char* names[] = {"Night Drive.als", "Bounces/Night Drive v3.wav", "Stems/Bass.wav"};
  const ContentType kinds[] = {ContentType::DawSession, ContentType::AudioBounce,
                               ContentType::Stem};
  for (int i = 0; i < 3; ++i) {
    ContentReference r;
    // The digit completes the 36-character id, as it completes the 64-character hash below, so the
    // three references differ while their text keeps its full length.
    r.ref_id = "0b7e4c1a-5d2f-4e8b-9a61-3c0d2e1f4a5" + std::to_string(i);
    r.content_type = kinds[i];
    r.sha256_hash =
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0" + std::to_string(i);
    // Gives 48,000,000, 49,234,567 and 50,469,134 bytes.
    r.byte_size = 48'000'000 + static_cast<std::uint64_t>(i) * 1'234'567;
    r.storage = ContentStorage{"blob_store", names[i], false};
    e.content_refs.push_back(r);
  }
  e.notes = "Vocal comp, second verse\tfinal";
  return e;
}

void BM_Sha256_256MiB(benchmark::State& state) {
  const std::string& data = big_buffer();
  // DoNotOptimize keeps the compiler from dropping a hash whose result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(sha256(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256_256MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A signature over a 64-character entry hash text, as the ledger signs.
struct VerifyFixture {
  std::string message = std::string(64, 'a');
  // Members are initialised in the order they are declared: vk needs key, and sig needs both key
  // and message, so this order has to stay.
  SigningKey key = parse_signing_key("nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=").value();
  VerifyingKey vk = parse_verifying_key(key.public_key_text()).value();
  SignatureBytes sig = key.sign(message);
};

void BM_Ed25519Verify(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the key and the signature are made once.
  static VerifyFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(f.vk.verify(f.message, f.sig));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519Verify);

void BM_EntryHash(benchmark::State& state) {
  const LedgerEntry e = typical_entry();
  for (auto _ : state) benchmark::DoNotOptimize(compute_entry_hash(e));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EntryHash);

void BM_Argon2idBackupCosts(benchmark::State& state) {
  // The same costs as in print_comparisons, whose printed text also spells them out; change all
  // three together.
  const KdfParams kdf{"argon2id", "c29tZSBzYWx0IGJ5dGVzIQ==", 19456, 2, 1};
  for (auto _ : state) benchmark::DoNotOptimize(derive_backup_key("correct horse battery", kdf));
}
BENCHMARK(BM_Argon2idBackupCosts)->Unit(benchmark::kMillisecond);

// ---- figures beside their yardsticks ----------------------------------------

using Clock = std::chrono::steady_clock;

// Takes the fastest run, since other load on the machine can only add time. With runs = 1 it is a
// plain stopwatch, which is how the alternating batches below use it.
template <class F>
double best_seconds(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Seconds for `openssl dgst -sha256 FILE`, the process included; < 0 when
// openssl can't be run.
double openssl_dgst_seconds(const std::string& path) {
  // argv needs writable, null-terminated strings, so the arguments live in local strings that
  // outlast the spawn call.
  std::string prog = "openssl", a1 = "dgst", a2 = "-sha256", a3 = path;
  char* argv[] = {prog.data(), a1.data(), a2.data(), a3.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the digest openssl prints to /dev/null, so that it doesn't land among the figures.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto t0 = Clock::now();
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number directly; no child exists then, so there is nothing to
  // wait for.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  // A child that fails or is killed also gives -1; otherwise its short run could pass for the best
  // time.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

void print_comparisons() {
  const std::string& data = big_buffer();
  const double ours = best_seconds(3, [&] { benchmark::DoNotOptimize(sha256(data)); });

  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      std::string(tmp ? tmp : "/tmp") + "/qc-crypto-bench-" + std::to_string(getpid()) + ".bin";
  {
    // The enclosing block closes the stream, and so flushes the last bytes, before openssl reads
    // the file.
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  // Stays at 1e300 if no run succeeds, which the printing below takes to mean that openssl could
  // not be run.
  double theirs = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double s = openssl_dgst_seconds(path);
    if (s > 0) theirs = std::min(theirs, s);
  }
  std::remove(path.c_str());

  const double mib = static_cast<double>(data.size()) / (1 << 20);
  std::printf("\nSHA-256, 256 MiB: ours %.0f MiB/s", mib / ours);
  if (theirs < 1e300) {
    // Dividing the times this way round gives the ratio of throughputs: 0.20 s for ours and 0.18 s
    // for openssl is 1280 against about 1422 MiB/s, ratio 0.90.
    std::printf(", openssl dgst -sha256 %.0f MiB/s, ratio %.2f (target >= 0.90)\n", mib / theirs,
                theirs / ours);
  } else {
    std::printf(", openssl dgst could not be run\n");
  }

  // Verifications and hashes are timed in alternating short batches and
  // the median of the per-round ratios is taken, so that a machine whose
  // speed drifts moves both sides alike.
  VerifyFixture f;
  const LedgerEntry e = typical_entry();
  std::vector<double> verify_times, hash_times, ratios;
  // An odd number of rounds gives the median a true middle value, at index 31 / 2 = 15.
  for (int round = 0; round < 31; ++round) {
    const double v = best_seconds(1,
                                  [&] {
                                    for (int i = 0; i < 200; ++i)
                                      benchmark::DoNotOptimize(f.vk.verify(f.message, f.sig));
                                  }) /
                     200;
    // Ten times as many calls as for verification, because one hash is expected to take under a
    // tenth of the time. Dividing by the batch size gives seconds per call on both sides.
    const double h = best_seconds(1,
                                  [&] {
                                    for (int i = 0; i < 2000; ++i)
                                      benchmark::DoNotOptimize(compute_entry_hash(e));
                                  }) /
                     2000;
    verify_times.push_back(v);
    hash_times.push_back(h);
    ratios.push_back(h / v);
  }
  // Takes its vector by value, so sorting leaves the caller's rounds in order. It needs at least
  // one element.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // The last figure is the median of the per-round ratios, not the quotient of the two medians, so
  // it may differ slightly from what the printed rates suggest.
  std::printf(
      "Ed25519 verify: %.0f/s; entry hash (canonical form + SHA-256, %zu bytes): %.0f/s; one "
      "hash = %.3f of one verification (target < 0.10)\n",
      1 / median(verify_times), canonical_entry_payload(e)->size(), 1 / median(hash_times),
      median(ratios));

  const KdfParams kdf{"argon2id", "c29tZSBzYWx0IGJ5dGVzIQ==", 19456, 2, 1};
  const double derive =
      best_seconds(3, [&] { benchmark::DoNotOptimize(derive_backup_key("pw", kdf)); });
  std::printf("Argon2id 19456 KiB, 2 passes, 1 lane: %.1f ms per derivation\n", derive * 1e3);
}

}  // namespace
}  // namespace kestrove

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs whatever benchmark filter was given, as it does its own timing and needs nothing from the
  // library's results.
  kestrove::print_comparisons();
  return 0;
}
