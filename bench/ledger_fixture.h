#pragma once
// A session with a long signed ledger for the ledger benchmarks, written in
// one go (entries built, hashed and signed in memory) instead of through
// append_entry, so that a 100,000-entry fixture takes seconds.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/entry_builder.h"
#include "core/entry_hash.h"
#include "core/keys.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/store_paths.h"
#include "platform/files.h"

namespace kestrove::bench {

inline constexpr char kWorkId[] = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718";
inline constexpr char kContributorId[] = "c0000000-0000-4000-8000-000000000001";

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

// `count` signed entries in store/projects/<work_id>/ledger.jsonl, the
// folder's pointer file and the manifest; KESTROVE_HOME points at the store.
inline LedgerFixture* make_ledger_fixture(std::uint64_t count) {
  const char* base = std::getenv("QC_BENCH_DIR");
  std::string tmpl =
      ((base && *base) ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
      "ledger_bench.XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  auto pair = generate_keypair();
  if (!pair.ok()) std::abort();
  auto key = parse_signing_key(pair->private_key.view());
  if (!key.ok()) std::abort();
  auto* f = new LedgerFixture{tmpl, {}, {}, std::move(key).value(), {}, 0};
  ::setenv("KESTROVE_HOME", (f->dir / "store").c_str(), 1);
  std::filesystem::create_directories(f->dir / "folder");
  f->paths = project_paths(f->dir / "folder", kWorkId).value();
  std::filesystem::create_directories(f->paths.objects_dir);
  if (!write_pointer_file(f->paths.pointer_file, kWorkId).ok()) std::abort();
  f->manifest.schema_version = "0.2";
  f->manifest.work_id = kWorkId;
  f->manifest.created_at = "2023-11-14T23:13:20+01:00";
  f->manifest.contributors.push_back(Contributor{
      kContributorId, "Ada", pair->public_key, f->manifest.created_at, std::nullopt, std::nullopt});
  std::string text;
  std::string parent;
  for (std::uint64_t i = 0; i < count; ++i) {
    LedgerEntry e = typical_entry(i, parent);
    e.entry_hash = compute_entry_hash(e).value();
    e.signature = f->key.sign_base64(e.entry_hash);
    parent = e.entry_hash;
    text += serialize_ledger_entry(e);
    text += '\n';
    f->entries.push_back(std::move(e));
  }
  f->manifest.current_sequence = count;
  if (count) f->manifest.current_head_hash = parent;
  if (!write_manifest(f->paths.manifest_file, f->manifest).ok()) std::abort();
  if (!write_file_atomic(f->paths.ledger_file, text).ok()) std::abort();
  f->ledger_bytes = text.size();
  return f;
}

}  // namespace kestrove::bench
