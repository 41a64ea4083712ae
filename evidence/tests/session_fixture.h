#pragma once
// A real, correctly signed session held in memory, with its object store on
// disk: the pack builder's input for tests and benchmarks. Entries are hashed
// and signed exactly as the ledger writes them, so the chain verifies unless a
// test breaks it on purpose. No gtest here: the benchmarks use it too.

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry_hash.h"
#include "core/keys.h"
#include "core/project_state.h"
#include "core/sha256.h"
#include "core/time.h"

namespace kestrove::testing {

namespace fs = std::filesystem;

// A private folder under the system's temporary folder (or `base`), removed
// with everything in it at the end of the scope.
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& base = fs::temp_directory_path()) {
    std::string tmpl = (base / "kestrove_pack.XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SessionFixture {
 public:
  static constexpr const char* kWorkId = "b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73";

  explicit SessionFixture(const fs::path& root) {
    state.paths.folder = root / "song";
    state.paths.store_dir = root / "store" / "projects" / kWorkId;
    state.paths.pointer_file = state.paths.folder / ".kestrove";
    state.paths.manifest_file = state.paths.store_dir / "manifest.json";
    state.paths.config_file = state.paths.store_dir / "config.json";
    state.paths.ledger_file = state.paths.store_dir / "ledger.jsonl";
    state.paths.objects_dir = state.paths.store_dir / "objects";
    fs::create_directories(state.paths.objects_dir);
    state.manifest.schema_version = "0.2";
    state.manifest.work_id = kWorkId;
    state.manifest.title = "Night Drive";
    state.manifest.created_at = "2025-01-02T09:05:00-05:00";
  }

  // Adds a contributor with a key from a fixed seed; returns its index.
  size_t add_contributor(std::string name,
                         std::string key_created_at = "2025-01-02T09:07:00-05:00") {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(static_cast<std::uint8_t>(0x41 + keys.size()));
    keys.push_back(std::make_unique<SigningKey>(SigningKey::from_seed(seed)));
    Contributor c;
    c.contributor_id = contributor_id(keys.size() - 1);
    c.display_name = std::move(name);
    c.public_key = keys.back()->public_key_text();
    c.key_created_at = std::move(key_created_at);
    c.device_label = "studio";
    state.manifest.contributors.push_back(std::move(c));
    return keys.size() - 1;
  }

  static std::string contributor_id(size_t i) {
    return "c0000000-0000-4000-8000-" + twelve_digits(i);
  }

  // Saves `bytes` in the object store and returns the reference to it.
  ContentReference store_object(ContentType type, std::string local_path, std::string_view bytes) {
    ContentReference ref = reference(type, std::move(local_path), sha256_hex(bytes), bytes.size());
    write_bytes(state.paths.objects_dir / ref.sha256_hash, bytes);
    return ref;
  }

  // A reference without a saved copy.
  static ContentReference reference(ContentType type, std::string local_path, std::string sha256,
                                    std::uint64_t size) {
    ContentReference ref;
    ref.ref_id = "ref-" + local_path;
    ref.content_type = type;
    ref.sha256_hash = std::move(sha256);
    ref.byte_size = size;
    ref.storage.location = "blob_store";
    ref.storage.local_path = std::move(local_path);
    return ref;
  }

  // Appends a signed take by contributor `who`, one minute after the previous.
  LedgerEntry& add_entry(size_t who, std::vector<ContentReference> refs = {},
                         EventType type = EventType::ManualCheckpoint) {
    auto& entries = state.ledger.entries;
    LedgerEntry e;
    e.entry_id = "e0000000-0000-4000-8000-" + twelve_digits(entries.size());
    e.contributor_id = contributor_id(who);
    e.causal_position = entries.size();
    if (!entries.empty()) e.parent_entry_hashes.push_back(entries.back().entry_hash);
    // 2025-03-14T16:05:09+01:00 plus one minute per entry.
    ZonedTime t{Timestamp{1741964709 + 60 * static_cast<std::int64_t>(entries.size()), 0}, 3600};
    e.timestamp_local = format_rfc3339(t);
    e.event_type = type;
    if (type == EventType::ManualCheckpoint) e.daw_context = DawContext{"Reaper", "linux"};
    e.content_refs = std::move(refs);
    e.notes = "take " + std::to_string(entries.size() + 1);
    entries.push_back(std::move(e));
    resign(entries.size() - 1, who);
    state.manifest.current_head_hash = entries.back().entry_hash;
    state.manifest.current_sequence = entries.size();
    return entries.back();
  }

  // Recomputes the hash of entry i and signs it with contributor `who`'s key.
  // An entry the hash can't cover (a number above 2^53 - 1) gets a hash of
  // zeros, which its chain check then refuses.
  void resign(size_t i, size_t who) {
    LedgerEntry& e = state.ledger.entries[i];
    auto hash = compute_entry_hash(e);
    e.entry_hash = hash.ok() ? hash.value() : std::string(64, '0');
    e.signature = keys[who]->sign_base64(e.entry_hash);
  }

  const SigningKey& key(size_t i) const { return *keys[i]; }

  ProjectState state;
  std::vector<std::unique_ptr<SigningKey>> keys;

 private:
  static std::string twelve_digits(size_t i) {
    std::string s = std::to_string(i);
    return std::string(12 - s.size(), '0') + s;
  }
};

}  // namespace kestrove::testing
