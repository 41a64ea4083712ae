// A thousand appends replayed with a scripted clock and random source, so that
// the ledger and manifest they leave can be compared byte for byte with what
// the same script wrote before: how append_entry finds the ledger's end may
// change, the chain it writes may not.
//
// This program is linked with -Wl,--wrap=getrandom,--wrap=clock_gettime: the
// library's calls come here. While a replay runs, 16-byte requests (entry ids)
// get a fixed sequence and the wall clock reads the time the script set;
// everything else goes to the system.
//
// The script covers: a clock that runs on, stands still and goes back (the
// 1 ms rule, in the previous entry's own offset), a change to summer time,
// every fraction length, key rotations and identity recoveries with the
// signers they hand over to, notes with escapes and characters outside the
// BMP, and ledgers left as other writers leave them: a last line without its
// line feed, blank lines at the end, and a manifest one append behind.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../store_test_util.h"
#include "core/chain_verify.h"
#include "core/entry_builder.h"
#include "core/keys.h"
#include "core/ledger.h"
#include "core/manifest.h"
#include "core/sha256.h"
#include "core/store_paths.h"
#include "core/time.h"

namespace {

std::atomic<bool> g_scripted{false};
std::atomic<std::int64_t> g_now_seconds{0};
std::atomic<std::uint32_t> g_now_nanos{0};
std::atomic<std::uint64_t> g_id_counter{0};

std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

extern "C" {
ssize_t __real_getrandom(void* buf, size_t len, unsigned flags);
int __real_clock_gettime(clockid_t clock, struct timespec* ts);

ssize_t __wrap_getrandom(void* buf, size_t len, unsigned flags) {
  if (!g_scripted.load() || len != 16) return __real_getrandom(buf, len, flags);
  const std::uint64_t n = g_id_counter.fetch_add(1);
  const std::uint64_t words[2] = {splitmix64(2 * n), splitmix64(2 * n + 1)};
  std::memcpy(buf, words, 16);
  return 16;
}

int __wrap_clock_gettime(clockid_t clock, struct timespec* ts) {
  if (!g_scripted.load() || clock != CLOCK_REALTIME) return __real_clock_gettime(clock, ts);
  ts->tv_sec = static_cast<time_t>(g_now_seconds.load());
  ts->tv_nsec = static_cast<long>(g_now_nanos.load());
  return 0;
}
}

namespace kestrove {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

constexpr std::uint64_t kAppends = 1000;
constexpr char kWorkId[] = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718";

// What the script wrote before (the ledger's and manifest.json's SHA-256 and
// the ledger's length in bytes).
constexpr char kLedgerSha256[] = "085d56f16228847b591f304572e46451f4d73c4580dc44a3e386e5fe320c423a";
constexpr char kManifestSha256[] =
    "79f913374c0f5d5daeb219bbd740b60c34522c97112e9ba7cc0382fe4b92f061";
constexpr std::uint64_t kLedgerBytes = 937198;

struct Signer {
  std::string id;
  SigningKey key;
};

Signer signer(std::uint8_t n) {
  std::array<std::uint8_t, 32> seed{};
  for (size_t k = 0; k < seed.size(); ++k) seed[k] = static_cast<std::uint8_t>(n * 31 + k);
  char id[40];
  std::snprintf(id, sizeof id, "c0000000-0000-4000-8000-%012u", static_cast<unsigned>(n));
  return Signer{id, SigningKey::from_seed(seed)};
}

Contributor listing(const Signer& s) {
  return Contributor{s.id,
                     "Signer " + s.id.substr(s.id.size() - 2),
                     s.key.public_key_text(),
                     "2026-01-01T00:00:00+01:00",
                     std::nullopt,
                     std::nullopt};
}

// Sets the scripted wall clock.
void set_clock(Timestamp t) {
  g_now_seconds.store(t.seconds);
  g_now_nanos.store(t.nanos);
}

// The clock the script reads before append `i`: 17 minutes a take with every
// fraction length, standing still or going back now and then, and a run of
// takes while it lags far behind.
Timestamp clock_for(std::uint64_t i, Timestamp previous) {
  const std::int64_t base = days_from_civil(2026, 3, 20) * 86400 + 9 * 3600;  // 10:00 CET
  if (i % 89 == 10) return previous;                                          // stands still
  if (i % 97 == 50) return Timestamp{previous.seconds - 3, previous.nanos};   // goes back
  if (i >= 900 && i < 905) return Timestamp{base + 880 * 17 * 60, 0};         // lags behind
  static constexpr std::uint32_t kFractions[] = {0, 250'000'000, 123'456'000, 123'456'789,
                                                 999'999'999};
  return Timestamp{base + static_cast<std::int64_t>(i) * 17 * 60 + static_cast<std::int64_t>(i % 7),
                   kFractions[i % 5]};
}

EntryDraft draft_for(std::uint64_t i) {
  EntryDraft d;
  static constexpr EventType kTypes[] = {EventType::ManualCheckpoint, EventType::SessionSave,
                                         EventType::BounceExport, EventType::ConfigChange};
  d.event_type = kTypes[i % 4];
  switch (i % 3) {
    case 0:
      d.daw_context = DawContext{"Reaper", "linux"};
      break;
    case 1:
      d.daw_context = DawContext{std::nullopt, "linux"};
      break;
    default:
      break;
  }
  for (std::uint64_t k = 0; k < i % 3; ++k) {
    ContentReference r;
    char ref_id[40];
    std::snprintf(ref_id, sizeof ref_id, "11111111-2222-4333-8444-%06u%06u",
                  static_cast<unsigned>(i), static_cast<unsigned>(k));
    r.ref_id = ref_id;
    r.content_type = k == 0 ? ContentType::DawSession : ContentType::AudioBounce;
    r.sha256_hash = sha256_hex("content " + std::to_string(i) + "/" + std::to_string(k));
    r.byte_size = (i + 1) * 1'048'583 + k;
    r.storage = ContentStorage{k == 0 ? "blob_store" : "local_only",
                               k == 0 ? "Song.rpp" : "Bounces/Song \u00e9t\u00e9 mix.wav"};
    d.content_refs.push_back(std::move(r));
  }
  if (i % 5 == 1) {
    d.notes = "take " + std::to_string(i) +
              ": \"quoted\", back\\slash, tab\there, line\nbreak, caf\u00e9 \U0001F3B8";
  } else if (i % 5 != 3) {
    d.notes = "take " + std::to_string(i);
  }
  return d;
}

TEST(AppendReplay, TheChainWrittenIsTheSameByteForByte) {
  TempDir dir;
  ScopedEnv home("KESTROVE_HOME", (dir / "store").string());
  ScopedEnv tz("TZ", std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
  ::tzset();
  std::filesystem::create_directories(dir / "folder");
  const ProjectPaths paths = project_paths(dir / "folder", kWorkId).value();
  std::filesystem::create_directories(paths.store_dir);

  std::vector<Signer> signers;
  signers.push_back(signer(1));
  WorkManifest manifest;
  manifest.schema_version = "0.2";
  manifest.work_id = kWorkId;
  manifest.title = "Song";
  manifest.created_at = "2026-01-01T00:00:00+01:00";
  manifest.contributors.push_back(listing(signers[0]));
  ASSERT_TRUE(write_manifest(paths.manifest_file, manifest).ok());

  g_id_counter.store(0);
  g_scripted.store(true);
  size_t current = 0;
  Timestamp previous{days_from_civil(2026, 3, 20) * 86400, 0};
  std::string manifest_before_last;
  for (std::uint64_t i = 0; i < kAppends; ++i) {
    // Ledgers as other writers leave them.
    if (i == 250 || i == 251) {
      std::string ledger = read_text(paths.ledger_file);
      ledger.pop_back();  // the last line loses its line feed
      write_text(paths.ledger_file, ledger);
    }
    if (i == 333) write_text(paths.ledger_file, read_text(paths.ledger_file) + "   \n");
    if (i == 444) write_text(paths.ledger_file, read_text(paths.ledger_file) + "\r\n\t");
    if (i == 555) write_text(paths.manifest_file, manifest_before_last);  // one append behind
    manifest_before_last = read_text(paths.manifest_file);

    previous = clock_for(i, previous);
    set_clock(previous);
    EntryDraft d = draft_for(i);
    size_t signing = current;
    if (i % 150 == 149) {
      // Rotation: the current signer hands over to a new one.
      signers.push_back(signer(static_cast<std::uint8_t>(signers.size() + 1)));
      manifest.contributors.push_back(listing(signers.back()));
      d.event_type = EventType::KeyRotation;
      d.key_rotation = KeyRotation{signers.back().id};
      current = signers.size() - 1;
    } else if (i == 400 || i == 800) {
      // Recovery: a new signer takes over from one whose key was lost.
      signers.push_back(signer(static_cast<std::uint8_t>(signers.size() + 1)));
      manifest.contributors.push_back(listing(signers.back()));
      d.event_type = EventType::IdentityRecovery;
      d.identity_recovery = IdentityRecovery{{signers[current].id}};
      current = signers.size() - 1;
      signing = current;
    }
    auto e = append_entry(paths, manifest, signers[signing].id, signers[signing].key, std::move(d));
    ASSERT_TRUE(e.ok()) << "append " << i << ": " << e.error().display();
    ASSERT_EQ(e->causal_position, i);
  }
  g_scripted.store(false);

  const std::string ledger = read_text(paths.ledger_file);
  const std::string manifest_text = read_text(paths.manifest_file);
  auto read = read_ledger(paths.ledger_file);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->entries.size(), kAppends);
  const VerifyReport report = verify_chain_and_head(manifest, read->entries);
  EXPECT_FALSE(report.issue.has_value()) << fmt_chain_issue(*report.issue);
  EXPECT_EQ(report.identity_recovery_indexes, (std::vector<std::uint64_t>{400, 800}));

  EXPECT_EQ(sha256_hex(ledger), kLedgerSha256);
  EXPECT_EQ(sha256_hex(manifest_text), kManifestSha256);
  EXPECT_EQ(ledger.size(), kLedgerBytes);
  if (const char* keep = std::getenv("QC_REPLAY_KEEP")) {
    write_text(std::filesystem::path(keep) / "ledger.jsonl", ledger);
    write_text(std::filesystem::path(keep) / "manifest.json", manifest_text);
  }
}

}  // namespace
}  // namespace kestrove
