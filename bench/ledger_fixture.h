#pragma once
// Store fixtures for the benchmarks: the folder a benchmark works in, session
// folders, ledgers of typical entries (signed, or with placeholder hashes and
// signatures where a pass reads them without verifying), and a session with a
// long signed ledger for the ledger benchmarks, written in one go (entries
// built, hashed and signed in memory) instead of through append_entry, so
// that a 100,000-entry fixture takes seconds; and a whole store of many such
// sessions, registered, as the program finds it.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/entry_builder.h"
#include "core/entry_hash.h"
#include "core/keys.h"
#include "core/manifest.h"
#include "core/parallel.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry.h"
#include "core/store_paths.h"
#include "platform/files.h"

namespace kestrove::bench {

inline constexpr char kWorkId[] = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718";
inline constexpr char kContributorId[] = "c0000000-0000-4000-8000-000000000001";

// The ledger lengths the ledger benchmarks compare.
inline constexpr std::uint64_t kLedgerSizes[] = {100, 10'000, 100'000};
// Runs a benchmark once for each of kLedgerSizes (->Apply(ledger_sizes)).
inline void ledger_sizes(benchmark::internal::Benchmark* b) {
  for (std::uint64_t n : kLedgerSizes) b->Arg(static_cast<std::int64_t>(n));
}

// A new folder of the benchmark's own in $QC_BENCH_DIR (default: the system's
// temporary folder): `prefix` and six random characters.
inline std::filesystem::path make_bench_folder(const char* prefix) {
  const char* base = std::getenv("QC_BENCH_DIR");
  std::string tmpl =
      ((base && *base) ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
      (std::string(prefix) + ".XXXXXX");
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// Makes `folder` a session folder of `work_id`: the folder, its store's
// objects folder and its pointer file. Returns the session's paths.
inline ProjectPaths make_session_folder(const std::filesystem::path& folder,
                                        const std::string& work_id) {
  std::filesystem::create_directories(folder);
  ProjectPaths paths = project_paths(folder, work_id).value();
  std::filesystem::create_directories(paths.objects_dir);
  if (!write_pointer_file(paths.pointer_file, work_id).ok()) std::abort();
  return paths;
}

// The manifest of a session credited to `contributors`, created when the
// first one's key was, whose ledger holds `count` entries ending in `head`.
inline WorkManifest session_manifest(const std::string& work_id, std::optional<std::string> title,
                                     std::vector<Contributor> contributors, std::uint64_t count,
                                     const std::string& head) {
  WorkManifest m;
  m.schema_version = "0.2";
  m.work_id = work_id;
  m.title = std::move(title);
  m.created_at = contributors.at(0).key_created_at;
  m.contributors = std::move(contributors);
  m.current_sequence = count;
  if (count) m.current_head_hash = head;
  return m;
}

struct LedgerFixture {
  std::filesystem::path dir;
  ProjectPaths paths;
  WorkManifest manifest;
  SigningKey key;
  std::vector<LedgerEntry> entries;
  std::uint64_t ledger_bytes = 0;

  ~LedgerFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A typical take: one project file and one bounce, a DAW name and a note.
inline LedgerEntry typical_entry(std::uint64_t position, const std::string& parent) {
  LedgerEntry e;
  e.entry_id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(position).size(), '0') +
               std::to_string(position);
  e.contributor_id = kContributorId;
  e.causal_position = position;
  if (!parent.empty()) e.parent_entry_hashes.push_back(parent);
  e.timestamp_local = next_entry_time(
      std::nullopt,
      ZonedTime{Timestamp{1'700'000'000 + static_cast<std::int64_t>(position), 123'456'789}, 3600});
  e.daw_context = DawContext{"Reaper", "linux"};
  for (int i = 0; i < 2; ++i) {
    ContentReference r;
    r.ref_id = "11111111-2222-4333-8444-55555555555" + std::to_string(i);
    r.content_type = i == 0 ? ContentType::DawSession : ContentType::AudioBounce;
    r.sha256_hash = std::string(64, i == 0 ? 'a' : 'b');
    r.byte_size = 123456789;
    r.storage = ContentStorage{"blob_store", i == 0 ? "Song.rpp" : "Bounces/Song mix 3.wav"};
    e.content_refs.push_back(r);
  }
  e.notes = "Vocal comp, second verse; bass re-amped";
  return e;
}

// A typical entry at `position` with placeholder texts for its parent, hash
// and signature (every line has its full length), for passes that read
// ledgers without verifying them.
inline LedgerEntry unsigned_entry(std::uint64_t position) {
  LedgerEntry e = typical_entry(position, position == 0 ? "" : std::string(64, 'c'));
  e.entry_hash = std::string(64, 'c');
  e.signature = std::string(86, 'A') + "==";
  return e;
}

// `count` typical entries, each the parent of the next, hashed and signed
// with `key` in memory.
inline std::vector<LedgerEntry> signed_chain(std::uint64_t count, const SigningKey& key) {
  std::vector<LedgerEntry> entries;
  std::string parent;
  for (std::uint64_t i = 0; i < count; ++i) {
    LedgerEntry e = typical_entry(i, parent);
    e.entry_hash = compute_entry_hash(e).value();
    e.signature = key.sign_base64(e.entry_hash);
    parent = e.entry_hash;
    entries.push_back(std::move(e));
  }
  return entries;
}

// The text of a ledger file holding `entries`, one line each.
inline std::string ledger_text(const std::vector<LedgerEntry>& entries) {
  std::string text;
  for (const LedgerEntry& e : entries) {
    text += serialize_ledger_entry(e);
    text += '\n';
  }
  return text;
}

// Writes a ledger of `count` entries to `path` (replacing it) a batch at a
// time, so that a million entries take seconds and little memory: `make(i)`
// gives entry i, whose parent is set to the hash of the entry before it; with
// `key`, each entry is hashed in order and the batch signed on several
// threads, else its hash and signature are placeholders (`make` may set them).
// Returns the last entry's hash.
inline std::string write_ledger(const std::filesystem::path& path, std::uint64_t count,
                                const std::function<LedgerEntry(std::uint64_t)>& make,
                                const SigningKey* key) {
  constexpr std::uint64_t kBatch = 8192;
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) std::abort();
  std::string parent;
  std::vector<LedgerEntry> batch;
  for (std::uint64_t first = 0; first < count; first += kBatch) {
    batch.clear();
    for (std::uint64_t i = first; i < std::min(count, first + kBatch); ++i) {
      LedgerEntry e = make(i);
      e.parent_entry_hashes.clear();
      if (i > 0) e.parent_entry_hashes.push_back(parent);
      if (key) e.entry_hash = compute_entry_hash(e).value();
      parent = e.entry_hash;
      batch.push_back(std::move(e));
    }
    if (key) {
      std::atomic<std::size_t> next{0};
      run_on_threads(thread_count_for(batch.size(), 256), [&] {
        for (std::size_t k = next++; k < batch.size(); k = next++) {
          batch[k].signature = key->sign_base64(batch[k].entry_hash);
        }
      });
    }
    for (const LedgerEntry& e : batch) {
      const std::string line = serialize_ledger_entry(e) + "\n";
      if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) std::abort();
    }
  }
  if (std::fclose(out) != 0) std::abort();
  return parent;
}

// `count` signed entries in store/projects/<work_id>/ledger.jsonl, the
// folder's pointer file and the manifest; KESTROVE_HOME points at the store.
inline LedgerFixture* make_ledger_fixture(std::uint64_t count) {
  const std::filesystem::path dir = make_bench_folder("ledger_bench");
  auto pair = generate_keypair();
  if (!pair.ok()) std::abort();
  auto key = parse_signing_key(pair->private_key.view());
  if (!key.ok()) std::abort();
  auto* f = new LedgerFixture{dir, {}, {}, std::move(key).value(), {}, 0};
  ::setenv("KESTROVE_HOME", (f->dir / "store").c_str(), 1);
  f->paths = make_session_folder(f->dir / "folder", kWorkId);
  f->entries = signed_chain(count, f->key);
  f->manifest =
      session_manifest(kWorkId, std::nullopt,
                       {Contributor{kContributorId, "Ada", pair->public_key,
                                    "2023-11-14T23:13:20+01:00", std::nullopt, std::nullopt}},
                       count, count ? f->entries.back().entry_hash : std::string());
  const std::string text = ledger_text(f->entries);
  if (!write_manifest(f->paths.manifest_file, f->manifest).ok()) std::abort();
  if (!write_file_atomic(f->paths.ledger_file, text).ok()) std::abort();
  f->ledger_bytes = text.size();
  return f;
}

// A store of `sessions` registered sessions of `entries` signed entries
// each, laid out as the program keeps them: a folder per session with its
// pointer file, and in the store the session's manifest, config, ledger and
// objects folder, and registry.json listing every session in order.
struct StoreOfSessions {
  std::filesystem::path dir;    // the benchmark's folder: session folders and the store
  std::filesystem::path store;  // the store root (KESTROVE_HOME)
  std::vector<RegistryEntry> rows;
  std::vector<std::filesystem::path> ledgers;

  ~StoreOfSessions() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The work_id of the n-th session of make_store_of_sessions.
inline std::string store_work_id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "5f1c2a7e-8b3d-4e6f-a1b2-%012x", n);
  return text;
}

// Writes the store in a new folder of the benchmark's own, named after
// `prefix`, and points KESTROVE_HOME at it. Session n is titled
// "Session <n>" and lives in "<folder>/session <n>". Every ledger holds the
// same chain, signed with one key made here, so that building the store
// signs `entries` entries only once.
inline StoreOfSessions* make_store_of_sessions(const char* prefix, int sessions,
                                               std::uint64_t entries) {
  auto* s = new StoreOfSessions{make_bench_folder(prefix), {}, {}, {}};
  s->store = s->dir / "store";
  ::setenv("KESTROVE_HOME", s->store.c_str(), 1);
  std::filesystem::create_directories(s->store);
  auto key = parse_signing_key(generate_keypair().value().private_key.view()).value();
  const std::vector<LedgerEntry> chain = signed_chain(entries, key);
  const std::string text = ledger_text(chain);
  const Contributor ada{kContributorId,        "Ada",
                        key.public_key_text(), "2023-11-14T23:13:20+01:00",
                        std::nullopt,          std::nullopt};
  Registry registry;
  for (int n = 0; n < sessions; ++n) {
    const std::filesystem::path folder = s->dir / ("session " + std::to_string(n));
    const std::string id = store_work_id(n);
    const ProjectPaths paths = make_session_folder(folder, id);
    const WorkManifest manifest =
        session_manifest(id, "Session " + std::to_string(n), {ada}, entries,
                         entries ? chain.back().entry_hash : std::string());
    if (!write_manifest(paths.manifest_file, manifest).ok()) std::abort();
    if (!write_project_config(paths.config_file, default_project_config()).ok()) std::abort();
    if (!write_file_atomic(paths.ledger_file, text).ok()) std::abort();
    RegistryEntry row{id, folder.string(), manifest.title, "2023-11-14T23:13:20+01:00"};
    registry.projects.push_back(row);
    s->rows.push_back(std::move(row));
    s->ledgers.push_back(paths.ledger_file);
  }
  if (!save_registry(s->store / "registry.json", registry).ok()) std::abort();
  return s;
}

}  // namespace kestrove::bench
