#pragma once
// Ed25519 signing keys (RFC 8032) on libsodium, and their text forms.
//
// A private key text is the Base64 of the 32-byte seed (44 characters) and is
// a secret: it lives in a SecretBuffer. A public key text is the Base64 of the
// 32-byte encoded public key. Public keys and signatures are checked by
// libsodium's rules, which refuse small-order and non-canonical points: a
// crafted key can't make every message verify.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/secret.h"
#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

using PublicKeyBytes = std::array<std::uint8_t, 32>;
using SignatureBytes = std::array<std::uint8_t, 64>;

// A key that signs: the seed and the public key derived from it. Its secret
// bytes are zeroed when it is released.
class SigningKey {
 public:
  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&& other) noexcept;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey();

  // Derives the key pair from a 32-byte seed.
  static SigningKey from_seed(std::span<const std::uint8_t, 32> seed);

  PublicKeyBytes public_key() const;
  // Base64 of the public key (44 characters).
  std::string public_key_text() const;
  SignatureBytes sign(std::string_view message) const;
  // Base64 of the signature (88 characters).
  std::string sign_base64(std::string_view message) const;

 private:
  SigningKey() = default;
  // libsodium's secret key: the seed followed by the public key.
  std::array<std::uint8_t, 64> secret_{};
};

// A key that verifies: a valid encoded curve point.
class VerifyingKey {
 public:
  const PublicKeyBytes& bytes() const { return bytes_; }
  bool verify(std::string_view message, std::span<const std::uint8_t, 64> signature) const;

 private:
  friend Result<VerifyingKey, CoreError> parse_verifying_key(std::string_view public_key);
  PublicKeyBytes bytes_{};
};

struct GeneratedKeyPair {
  SecretBuffer private_key;  // Base64 of the seed
  std::string public_key;    // Base64 of the public key
};

// A new key pair from 32 bytes of the system's random source. Fails only when
// that source fails.
Result<GeneratedKeyPair, IoError> generate_keypair();

// The signing key of a private key text. Errors: InvalidBase64 or
// InvalidKeyMaterial ("expected 32 bytes, got N"), context "private key".
Result<SigningKey, CoreError> parse_signing_key(std::string_view private_key);

// The verifying key of a public key text. Errors: InvalidBase64 or
// InvalidKeyMaterial ("expected 32 bytes, got N", or "signature error" for
// bytes that are no valid point), context "public key".
Result<VerifyingKey, CoreError> parse_verifying_key(std::string_view public_key);

struct FileListSignature {
  std::string digest;     // 64 lower-case hexadecimal digits
  std::string signature;  // Base64 of the 64-byte signature over the digest text
};

// Signs a list of (name, sha256) pairs: sorted by name bytes (stable), each
// written as name, LF, hash, LF; the SHA-256 of that text as hex is the digest,
// and the signature covers the 64 ASCII digits of the digest.
FileListSignature sign_file_list_digest(
    const std::vector<std::pair<std::string, std::string>>& files, const SigningKey& key);

// The digest text alone (what sign_file_list_digest signs).
std::string file_list_digest(const std::vector<std::pair<std::string, std::string>>& files);

// Calls sodium_init once per process; every libsodium user in the library
// goes through it.
void ensure_sodium();

}  // namespace kestrove
