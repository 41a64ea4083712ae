/*
 * Seals a private key under a passphrase and opens it again. Both directions derive the cipher key
 * with derive_backup_key and build the same associated data with format_backup_aad, so a change to
 * either breaks existing backups. encrypt_key_backup draws a salt and a nonce and stores them
 * beside the ciphertext with the Argon2 costs; decrypt_key_backup reads them back from the file.
 * Opened text is returned only after the authentication tag, the UTF-8 check and the comparison
 * with the recorded public key have all passed.
 */
#include "core/key_backup_crypto.h"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <cassert>
#include <vector>

#include "core/base64.h"
#include "core/keys.h"
#include "platform/random.h"

namespace kestrove {
namespace {

constexpr std::string_view kContext = "key backup";

CoreError key_error(std::string message) {
  return CoreError::invalid_key_material(std::string(kContext), std::move(message));
}

// Width of the UTF-8 sequence a lead byte starts (0: not a lead byte).
int utf8_width(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms, and leads above 0xF4
  // because they would pass U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Returns an empty string for valid or empty input, otherwise a description of the first fault.
// The index is a byte offset to the start of the bad sequence, since i advances only past
// complete, valid ones.
std::string utf8_error_description(std::string_view s) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t i = 0;
  const auto invalid = [&](int len) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
           std::to_string(i);
  };
  const auto incomplete = [&] {
    return "incomplete utf-8 byte sequence from index " + std::to_string(i);
  };
  while (i < s.size()) {
    const unsigned char first = at(i);
    const int w = utf8_width(first);
    if (w == 1) {
      ++i;
      continue;
    }
    if (w == 0) return invalid(1);
    // Input that stops inside a sequence is incomplete, not invalid. The bytes 61 E2 82 give
    // "incomplete" from index 1.
    if (i + 1 >= s.size()) return incomplete();
    const unsigned char second = at(i + 1);
    bool second_ok;
    switch (w) {
      case 2:
        second_ok = is_cont(second);
        break;
      case 3:
        // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
        // encode a surrogate.
        second_ok = (first == 0xE0)   ? (second >= 0xA0 && second <= 0xBF)
                    : (first == 0xED) ? (second >= 0x80 && second <= 0x9F)
                                      : is_cont(second);
        break;
      default:
        // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass
        // U+10FFFF.
        second_ok = (first == 0xF0)   ? (second >= 0x90 && second <= 0xBF)
                    : (first == 0xF4) ? (second >= 0x80 && second <= 0x8F)
                                      : is_cont(second);
    }
    if (!second_ok) return invalid(1);
    // k is also the number of bytes accepted so far, which is the length reported. E2 82 41 fails
    // at k = 2 and gives "2 bytes from index 0".
    for (int k = 2; k < w; ++k) {
      if (i + k >= s.size()) return incomplete();
      if (!is_cont(at(i + k))) return invalid(k);
    }
    i += static_cast<size_t>(w);
  }
  return {};
}

// The NUL keeps the boundary between the ids visible: "ab" with "c" and "a" with "bc" give
// different bytes, where plain joining would give "abc" for both. This relies on contributor ids
// holding no NUL.
std::string format_backup_aad(std::string_view contributor_id, std::string_view work_id) {
  std::string aad;
  aad.reserve(contributor_id.size() + 1 + work_id.size());
  aad.append(contributor_id);
  aad.push_back('\0');
  aad.append(work_id);
  return aad;
}

// Derives kBackupKeyBytes of key from the passphrase and the parameters in kdf. When decrypting,
// those parameters come from the file, so they are all checked before Argon2 runs.
Result<SecretBuffer, CoreError> derive_backup_key(std::string_view passphrase,
                                                  const KdfParams& kdf) {
  if (kdf.algorithm != "argon2id") {
    return fail(key_error("unsupported KDF algorithm " + debug_quote(kdf.algorithm)));
  }
  std::vector<std::uint8_t> salt;
  if (auto s = base64_decode_into(kdf.salt, salt); !s.ok()) {
    return fail(CoreError::invalid_base64("key backup salt", std::move(s).error()));
  }
  // The 64-bit copies keep 8 * lanes from wrapping: 0x20000000 lanes times 8 is 2^32, which would
  // be 0 in 32 bits.
  const std::uint64_t memory = kdf.memory_kib;
  const std::uint64_t lanes = kdf.parallelism;
  // Argon2 needs 8 KiB per lane, so 4 lanes with 31 KiB are refused and 32 KiB pass. The separate
  // test against 8 covers zero lanes, where the product is 0.
  if (memory < 8 || memory < 8 * lanes) {
    return fail(key_error("invalid Argon2 parameters: memory cost is too small"));
  }
  if (kdf.iterations == 0)
    return fail(key_error("invalid Argon2 parameters: time cost is too small"));
  if (lanes == 0) return fail(key_error("invalid Argon2 parameters: not enough threads"));
  if (lanes > 0xFFFFFF) return fail(key_error("invalid Argon2 parameters: too many threads"));

  if (salt.size() < ARGON2_MIN_SALT_LENGTH) {
    return fail(key_error("key derivation failed: salt is too short"));
  }
  // pwdlen is a 32-bit field, so a longer passphrase would be cut short by the cast below.
  if (passphrase.size() > 0xFFFFFFFFull) {
    return fail(key_error("key derivation failed: password is too long"));
  }
  // Refuse, before allocating anything, costs that would take the machine's
  // memory or keep the job busy for hours. Files this program writes ask for
  // 19456 KiB, 2 passes and 1 lane.
  if (kdf.memory_kib > kMaxBackupMemoryKib) {
    return fail(key_error("key derivation failed: the memory cost of " +
                          std::to_string(kdf.memory_kib) + " KiB is above the limit of " +
                          std::to_string(kMaxBackupMemoryKib) + " KiB this program accepts"));
  }
  // A cost equal to its limit is still accepted; the same holds for memory and lanes.
  if (kdf.iterations > kMaxBackupIterations) {
    return fail(key_error("key derivation failed: the time cost of " +
                          std::to_string(kdf.iterations) + " passes is above the limit of " +
                          std::to_string(kMaxBackupIterations) + " this program accepts"));
  }
  if (kdf.parallelism > kMaxBackupParallelism) {
    return fail(key_error("key derivation failed: the parallelism of " +
                          std::to_string(kdf.parallelism) + " lanes is above the limit of " +
                          std::to_string(kMaxBackupParallelism) + " this program accepts"));
  }

  // Sized before ctx.out takes its address, and not resized again until argon2_ctx has written the
  // key.
  SecretBuffer key;
  key.resize(kBackupKeyBytes);
  argon2_context ctx{};
  ctx.out = key.bytes();
  ctx.outlen = static_cast<std::uint32_t>(kBackupKeyBytes);
  // Argon2 only reads the password unless asked to clear it (flags 0).
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = nullptr;
  ctx.secretlen = 0;
  ctx.ad = nullptr;
  ctx.adlen = 0;
  ctx.t_cost = kdf.iterations;
  ctx.m_cost = kdf.memory_kib;
  // The lane count is part of what is hashed, so it must come from kdf. The thread count below
  // affects only the scheduling, not the result.
  ctx.lanes = kdf.parallelism;
  ctx.threads = 1;  // every lane on this thread: no threads started
  // The Argon2 version also changes the result and is not among the kdf fields, so another value
  // here would derive different keys for existing backups.
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = nullptr;
  ctx.free_cbk = nullptr;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    wipe_secret(key);
    return fail(key_error(std::string("key derivation failed: ") + argon2_error_message(rc)));
  }
  return key;
}

// Returns the ciphertext with the 16-byte tag appended, so 32 bytes of plaintext become 48. The
// nonce must never repeat under one key. Its length is fixed by the type, while the key's length
// is up to the caller.
std::string seal_backup_plaintext(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t, kBackupNonceBytes> nonce,
                                  std::string_view aad, std::string_view plaintext) {
  assert(key.size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  ensure_sodium();
  std::string out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(out.data()), &written,
      reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
      reinterpret_cast<const unsigned char*>(aad.data()), aad.size(), nullptr, nonce.data(),
      key.data());
  out.resize(static_cast<size_t>(written));
  return out;
}

// Returns the decrypted private key text. The format is checked first, so an unrelated file is
// refused before the costly key derivation.
Result<SecretBuffer, CoreError> decrypt_key_backup(const KeyBackupFile& file,
                                                   std::string_view passphrase) {
  if (file.format != kKeyBackupFormat) {
    return fail(
        key_error("not a kestrove key backup file (format = " + debug_quote(file.format) + ")"));
  }
  KS_ASSIGN_OR_RETURN(SecretBuffer key, derive_backup_key(passphrase, file.kdf));

  std::vector<std::uint8_t> nonce;
  if (auto s = base64_decode_into(file.nonce, nonce); !s.ok()) {
    return fail(CoreError::invalid_base64("key backup nonce", std::move(s).error()));
  }
  // The cipher call gets only a pointer and reads a fixed number of bytes, so the length has to be
  // settled here.
  if (nonce.size() != kBackupNonceBytes) {
    return fail(key_error("expected a " + std::to_string(kBackupNonceBytes) + "-byte nonce, got " +
                          std::to_string(nonce.size())));
  }
  std::vector<std::uint8_t> sealed;
  if (auto s = base64_decode_into(file.ciphertext, sealed); !s.ok()) {
    return fail(CoreError::invalid_base64("key backup ciphertext", std::move(s).error()));
  }
  const std::string aad = format_backup_aad(file.contributor_id, file.work_id);

  // Guards the subtraction below: 10 bytes minus a 16-byte tag would wrap to a huge size. Exactly
  // 16 bytes is allowed and means an empty text.
  if (sealed.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return fail(key_error(std::string(kKeyBackupOpenFailed)));
  }
  ensure_sodium();
  SecretBuffer text;
  const size_t text_len = sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES;
  text.reserve(text_len + 1);  // a real block even for an empty text
  text.resize(text_len);
  unsigned long long opened = 0;
  // Fails when the tag does not match. A wrong passphrase, altered ciphertext and a changed
  // contributor_id or work_id cannot be told apart here, so they share one message.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(text.bytes(), &opened, nullptr, sealed.data(),
                                                 sealed.size(),
                                                 reinterpret_cast<const unsigned char*>(aad.data()),
                                                 aad.size(), nonce.data(), key.bytes()) != 0) {
    return fail(key_error(std::string(kKeyBackupOpenFailed)));
  }
  wipe_secret(key);
  text.resize(static_cast<size_t>(opened));

  // The fault text holds only byte counts and offsets, so no part of the decrypted content reaches
  // the error message.
  if (std::string fault = utf8_error_description(text.view()); !fault.empty()) {
    return fail(key_error("decrypted content is not valid UTF-8: " + fault));
  }
  KS_ASSIGN_OR_RETURN(SigningKey signing, parse_signing_key(text.view()));
  // public_key is not part of the associated data, so the tag says nothing about it. Comparing it
  // with the key computed from the decrypted text catches a mismatch.
  KS_ASSIGN_OR_RETURN(VerifyingKey recorded, parse_verifying_key(file.public_key));
  if (signing.public_key() != recorded.bytes()) {
    return fail(key_error(
        "decrypted key does not match the public key recorded in this backup file (the file may "
        "be corrupted)"));
  }
  return text;
}

// private_key is sealed as given. It must be text that parse_signing_key accepts and must belong
// to the contributor's public_key, or decrypt_key_backup will refuse the finished backup.
Result<KeyBackupFile, ContextError> encrypt_key_backup(const KeyBackupSubject& subject,
                                                       std::string_view private_key,
                                                       std::string_view passphrase,
                                                       std::string backed_up_at) {
  // A new salt for each backup makes the same passphrase yield a different key each time.
  std::array<std::uint8_t, kBackupSaltBytes> salt{};
  if (auto s = random_bytes(salt); !s.ok()) {
    return fail(
        ContextError(std::move(s).error()).context("failed to read the system's random source"));
  }
  KdfParams kdf;
  kdf.algorithm = "argon2id";
  kdf.salt = base64_encode(std::span<const std::uint8_t>(salt.data(), salt.size()));
  kdf.memory_kib = kBackupMemoryKib;
  kdf.iterations = kBackupIterations;
  kdf.parallelism = kBackupParallelism;

  // Takes the encoded salt through the same path as decryption, so both sides hash the same
  // decoded bytes and the built-in costs meet the same limits.
  auto key = derive_backup_key(passphrase, kdf);
  if (!key.ok()) return fail(ContextError(std::move(key).error()));

  std::array<std::uint8_t, kBackupNonceBytes> nonce{};
  if (auto s = random_bytes(nonce); !s.ok()) {
    return fail(
        ContextError(std::move(s).error()).context("failed to read the system's random source"));
  }
  const std::string aad = format_backup_aad(subject.contributor.contributor_id, subject.work_id);
  const std::string sealed = seal_backup_plaintext(key->span(), nonce, aad, private_key);
  // The key is wiped straight after its only use; what follows needs just the sealed bytes.
  wipe_secret(*key);

  KeyBackupFile file;
  file.format = std::string(kKeyBackupFormat);
  file.version = kKeyBackupVersion;
  file.work_id = subject.work_id;
  file.project_title = subject.project_title;
  file.contributor_id = subject.contributor.contributor_id;
  file.display_name = subject.contributor.display_name;
  file.public_key = subject.contributor.public_key;
  file.key_created_at = subject.contributor.key_created_at;
  file.backed_up_at = std::move(backed_up_at);
  file.kdf = std::move(kdf);
  // The nonce is stored in the clear because opening needs it and it need not be secret. Its 24
  // bytes become 32 base64 characters.
  file.nonce = base64_encode(std::span<const std::uint8_t>(nonce.data(), nonce.size()));
  file.ciphertext = base64_encode(sealed);
  return file;
}

}  // namespace kestrove
