// Writes the fuzz targets' seed corpus: one folder per target under the
// folder named on the command line, emptied first, holding records as this
// library writes them and the torn forms a killed writer leaves.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/entry_hash.h"
#include "core/key_backup.h"
#include "core/keys.h"
#include "core/ledger_entry.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/registry.h"

using namespace kestrove;
namespace fs = std::filesystem;

namespace {

// Binary mode and an explicit size keep "\r\n" and NUL bytes exactly as given, which the damaged
// ledger seeds depend on.
void put(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A signed chain of three entries: plain, with a file and a DAW, a rotation.
std::string ledger_text(const SigningKey& key) {
  std::string text;
  std::optional<std::string> parent;
  // The index is also the last digit of the id and of the minute, so i = 2 gives an id ending in
  // 52 and the time 10:02. More than ten entries would break both forms.
  for (std::uint64_t i = 0; i < 3; ++i) {
    LedgerEntry e;
    e.entry_id = "0b6f5c0e-3f4a-4c1e-9a57-2f1d8e7c6b5" + std::to_string(i);
    e.contributor_id = "c0000000-0000-4000-8000-000000000001";
    e.causal_position = i;
    // The first entry has no parent; each later one names the hash of the entry before it.
    if (parent) e.parent_entry_hashes.push_back(*parent);
    e.timestamp_local = "2026-02-13T10:0" + std::to_string(i) + ":00.250+01:00";
    // Characters of two, three and four bytes in UTF-8, then a quote and a tab, which JSON must
    // escape.
    e.notes = "take " + std::to_string(i) + " caf\u00e9 \u20ac \U0001D11E \"q\"\t";
    if (i == 1) {
      e.event_type = EventType::SessionSave;
      e.daw_context = DawContext{"Reaper", "linux"};
      ContentReference r;
      r.ref_id = "11111111-2222-4333-8444-555555555555";
      r.content_type = ContentType::DawSession;
      r.sha256_hash = std::string(64, 'c');
      r.byte_size = 4096;
      r.storage.location = "blob_store";
      r.storage.local_path = "Song.rpp";
      e.content_refs.push_back(r);
    }
    if (i == 2) {
      e.event_type = EventType::KeyRotation;
      e.key_rotation = KeyRotation{"c0000000-0000-4000-8000-000000000002"};
    }
    // The hash comes after all the content fields are set, and the signature is made over the
    // hash; a field changed below this point would no longer match either.
    e.entry_hash = compute_entry_hash(e).value();
    e.signature = key.sign_base64(e.entry_hash);
    parent = e.entry_hash;
    text += serialize_ledger_entry(e) + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // Deletes the named folder with everything in it, so seeds of an earlier run do not linger. A
  // failure throws and ends the program.
  fs::remove_all(root);

  // A new pair on each run, so the public key and the signatures differ from one corpus to the
  // next.
  auto pair = generate_keypair();
  if (!pair.ok()) return 1;
  auto key = parse_signing_key(pair->private_key.view());
  if (!key.ok()) return 1;

  const std::string ledger = ledger_text(key.value());
  const fs::path l = root / "ledger";
  put(l, "chain", ledger);
  // Cuts the last newline and the end of the third entry, leaving two whole lines before the torn
  // one.
  put(l, "torn", ledger.substr(0, ledger.size() - 57));
  // Ends after the first of the euro sign's three bytes, in the first entry's notes. This needs
  // the writer to leave the sign unescaped: otherwise find gives npos, npos + 1 is 0, and the seed
  // is empty.
  put(l, "torn-inside-a-character", ledger.substr(0, ledger.find("\u20ac") + 1));
  put(l, "nul-tail", ledger + std::string(32, '\0'));
  // An empty line, one holding only a space and a no-break space, then the first entry with a CRLF
  // ending.
  put(l, "crlf-and-blank-lines", "\r\n \u00a0\n" + ledger.substr(0, ledger.find('\n')) + "\r\n");

  // The registry, pointer and backup records below reuse this manifest's fields, so it has to be
  // filled first.
  WorkManifest m;
  m.schema_version = "0.2";
  m.work_id = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718";
  m.title = "Night Drive \u00e9";
  m.created_at = "2026-02-13T10:00:00+01:00";
  m.contributors.push_back(Contributor{"c0000000-0000-4000-8000-000000000001", "Ada",
                                       pair->public_key, "2026-02-13T10:00:00+01:00", "laptop",
                                       std::nullopt});
  // Has the length of a SHA-256 digest in hex but is not the hash of the chain above; the two
  // seeds are read separately.
  m.current_head_hash = std::string(64, 'a');
  m.current_sequence = 3;
  put(root / "manifest", "manifest", work_manifest_text(m));

  Registry reg;
  reg.projects.push_back(RegistryEntry{m.work_id, "/home/ada/Music/Night Drive", m.title,
                                       "2026-02-13T10:00:00+01:00"});
  // Covers an entry without a title, beside the one above that has it.
  reg.projects.push_back(RegistryEntry{"x", "/tmp/a", std::nullopt, "t"});
  put(root / "registry", "registry", registry_text(reg));

  ProjectPointer p;
  p.schema_version = "0.2";
  p.work_id = m.work_id;
  p.warning = std::string(kPointerWarning);
  put(root / "pointer_file", "pointer", pointer_file_text(p));

  put(root / "config", "default", project_config_text(default_project_config()));

  // Filled in field by field, with no key derived and nothing encrypted: the seed shows the form
  // of the file.
  KeyBackupFile b;
  b.format = "kestrove-key-backup";
  b.version = 1;
  b.work_id = m.work_id;
  b.project_title = "Night Drive";
  b.contributor_id = m.contributors[0].contributor_id;
  b.display_name = "Ada";
  b.public_key = pair->public_key;
  b.key_created_at = m.created_at;
  b.backed_up_at = m.created_at;
  b.kdf = KdfParams{"argon2id", "AAAAAAAAAAAAAAAAAAAAAA==", 65536, 3, 1};
  b.nonce = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  b.ciphertext = "AAAA";
  put(root / "key_backup", "backup", key_backup_file_text(b));
  return 0;
}
