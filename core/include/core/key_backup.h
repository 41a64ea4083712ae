#pragma once
// A key backup file: one contributor's private key text, encrypted under a
// key derived from a passphrase (Argon2id, XChaCha20-Poly1305), with the
// identity details needed to restore it into the right session.
//
// Reading checks only the JSON shape; the values are checked when the file
// is opened.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace kestrove {

struct KdfParams {
  std::string algorithm;  // "argon2id"
  std::string salt;       // Base64 of 16 bytes
  std::uint32_t memory_kib = 0;
  std::uint32_t iterations = 0;
  std::uint32_t parallelism = 0;

  bool operator==(const KdfParams&) const = default;
};

struct KeyBackupFile {
  std::string format;  // "kestrove-key-backup"
  std::uint32_t version = 0;
  std::string work_id;
  std::string project_title;
  std::string contributor_id;
  std::string display_name;
  std::string public_key;
  std::string key_created_at;
  std::string backed_up_at;
  KdfParams kdf;
  std::string nonce;       // Base64 of 24 bytes
  std::string ciphertext;  // Base64 of the encrypted key text and the 16-byte tag

  bool operator==(const KeyBackupFile&) const = default;
};

inline constexpr std::string_view kKeyBackupFormat = "kestrove-key-backup";
inline constexpr std::uint32_t kKeyBackupVersion = 1;
inline constexpr std::uint32_t kBackupMemoryKib = 19456;
inline constexpr std::uint32_t kBackupIterations = 2;
inline constexpr std::uint32_t kBackupParallelism = 1;

// The whole pretty text of a backup file.
std::string key_backup_file_text(const KeyBackupFile& file);
void serialize_key_backup_file(const KeyBackupFile& file, JsonWriter& w);
JsonResult<KeyBackupFile> parse_key_backup_file(std::string_view text);
JsonStatus read_kdf_params(JsonReader& r, KdfParams& out);

}  // namespace kestrove
