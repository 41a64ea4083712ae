#pragma once
// The cryptography of key backup files.
//
//   key        = Argon2id v0x13 (passphrase, salt, memory_kib, iterations,
//                parallelism), 32 bytes, no secret, no associated data
//   aad        = contributor_id, one zero byte, work_id
//   ciphertext = XChaCha20-Poly1305 (key, 24-byte nonce, aad) of the private
//                key text, followed by the 16-byte tag
//
// Every check that needs no key derivation runs before it. Derived keys and
// decrypted texts live in SecretBuffers and are zeroed on every path.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/key_backup.h"
#include "core/manifest.h"
#include "core/secret.h"
#include "platform/result.h"

namespace kestrove {

// Cost ceilings above which a file is refused before derivation: a backup
// file is outside input, and its costs must not be able to exhaust the
// machine or hang the job.
inline constexpr std::uint32_t kMaxBackupMemoryKib = 2097152;  // 2 GiB
inline constexpr std::uint32_t kMaxBackupIterations = 64;
inline constexpr std::uint32_t kMaxBackupParallelism = 64;

// The message of a backup that does not open: a wrong passphrase, or a file
// changed since it was written (nothing tells these apart).
inline constexpr std::string_view kKeyBackupOpenFailed =
    "couldn't open this backup \xE2\x80\x94 wrong passphrase, or the file is corrupted";

inline constexpr size_t kBackupSaltBytes = 16;
inline constexpr size_t kBackupNonceBytes = 24;
inline constexpr size_t kBackupKeyBytes = 32;

// The 32-byte key for a file's KdfParams. Errors (InvalidKeyMaterial with
// context "key backup" unless noted), in the order they are tested:
//   "unsupported KDF algorithm \"…\""
//   InvalidBase64, context "key backup salt"
//   "invalid Argon2 parameters: memory cost is too small | time cost is too
//    small | not enough threads | too many threads"
//   "key derivation failed: salt is too short | password is too long | …"
Result<SecretBuffer, CoreError> derive_backup_key(std::string_view passphrase,
                                                  const KdfParams& kdf);

// contributor_id, one zero byte, work_id.
std::string format_backup_aad(std::string_view contributor_id, std::string_view work_id);

// Opens a backup: checks the format, derives the key, opens the ciphertext
// and checks the key text against the file's own public key. Returns the
// private key text.
Result<SecretBuffer, CoreError> decrypt_key_backup(const KeyBackupFile& file,
                                                   std::string_view passphrase);

// What a new backup file records about the key it carries.
struct KeyBackupSubject {
  std::string work_id;
  std::string project_title;  // "" for a session without a title
  Contributor contributor;    // contributor_id, display_name, public_key, key_created_at
};

// A new backup of `private_key`: fresh salt and nonce from the system's
// random source, the written costs (19456 KiB, 2 passes, 1 lane), and
// `backed_up_at` as the time of writing. Derivation errors are returned
// unchanged as the root cause; a failing random source is an I/O error.
Result<KeyBackupFile, ContextError> encrypt_key_backup(const KeyBackupSubject& subject,
                                                       std::string_view private_key,
                                                       std::string_view passphrase,
                                                       std::string backed_up_at);

// The seal step alone, with caller-chosen nonce: XChaCha20-Poly1305 of
// `plaintext` under `key`, the tag appended.
std::string seal_backup_plaintext(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t, kBackupNonceBytes> nonce,
                                  std::string_view aad, std::string_view plaintext);

// Rust-style description of the first UTF-8 fault in `bytes`:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I". Empty when valid.
std::string utf8_error_description(std::string_view bytes);

}  // namespace kestrove
