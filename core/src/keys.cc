/*
 * Makes, parses and uses Ed25519 keys through libsodium, and signs digests of file lists. A
 * private key's text form is the base64 of its 32-byte seed; SigningKey holds the longer secret
 * key that libsodium derives from it and zeroes those bytes when moved from or destroyed.
 * Generating and parsing both go through from_seed, so a generated key's text parses back to the
 * same key. Functions that handle a seed wipe their temporary copies before they return.
 */
#include "core/keys.h"

#include <sodium.h>

#include <algorithm>

#include "core/base64.h"
#include "core/sha256.h"
#include "platform/random.h"

namespace kestrove {
namespace {

// Zeroes a byte vector over its whole allocation, then frees it.
void wipe_vector(std::vector<std::uint8_t>& v) {
  // Growing to the capacity doesn't reallocate, so the old bytes stay where they are and get
  // overwritten, along with any left beyond the current size.
  v.resize(v.capacity());
  zero_memory(v.data(), v.size());
  // Swapping with an empty temporary is what frees the memory; clear() would keep the allocation.
  std::vector<std::uint8_t>().swap(v);
}

// Zeroes a string over its whole allocation, then frees it.
void wipe_string(std::string& s) {
  s.resize(s.capacity());
  zero_memory(s.data(), s.size());
  std::string().swap(s);
}

SecretBuffer seed_text(std::span<const std::uint8_t, 32> seed) {
  std::string text = base64_encode(std::span<const std::uint8_t>(seed.data(), seed.size()));
  SecretBuffer out(text);
  // The base64 text reveals as much as the seed itself, so it is wiped once `out` has its own
  // copy.
  wipe_string(text);
  return out;
}

}  // namespace

void ensure_sodium() {
  // sodium_init only picks the fastest implementations and sets up
  // libsodium's own random source, which nothing here uses; the functions
  // work with their portable defaults if it ever failed.
  static const bool ready = [] { return sodium_init() >= 0; }();
  (void)ready;
}

// A move copies the bytes and zeroes the source, so one object holds the key afterwards. A
// moved-from key is all zeros and must not be used to sign.
SigningKey::SigningKey(SigningKey&& other) noexcept : secret_(other.secret_) {
  zero_memory(other.secret_.data(), other.secret_.size());
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
  // Without this test, assigning a key to itself would zero it.
  if (this != &other) {
    secret_ = other.secret_;
    zero_memory(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

SigningKey::~SigningKey() { zero_memory(secret_.data(), secret_.size()); }

SigningKey SigningKey::from_seed(std::span<const std::uint8_t, 32> seed) {
  ensure_sodium();
  SigningKey key;
  // libsodium insists on writing the public key somewhere. It is dropped because the secret key
  // carries a copy.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_seed_keypair(pk, key.secret_.data(), seed.data());
  return key;
}

PublicKeyBytes SigningKey::public_key() const {
  PublicKeyBytes pk;
  // libsodium's 64-byte secret key is the seed in bytes 0 to 31 followed by the public key in
  // bytes 32 to 63, so nothing has to be computed.
  std::copy(secret_.begin() + 32, secret_.end(), pk.begin());
  return pk;
}

std::string SigningKey::public_key_text() const {
  const PublicKeyBytes pk = public_key();
  return base64_encode(std::span<const std::uint8_t>(pk.data(), pk.size()));
}

SignatureBytes SigningKey::sign(std::string_view message) const {
  ensure_sodium();
  SignatureBytes sig;
  // The null skips the length output, as an Ed25519 signature is 64 bytes long. Signing draws no
  // random bytes: the same key and message give the same signature.
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  return sig;
}

std::string SigningKey::sign_base64(std::string_view message) const {
  const SignatureBytes sig = sign(message);
  return base64_encode(std::span<const std::uint8_t>(sig.data(), sig.size()));
}

bool VerifyingKey::verify(std::string_view message,
                          std::span<const std::uint8_t, 64> signature) const {
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), bytes_.data()) == 0;
}

Result<GeneratedKeyPair, IoError> generate_keypair() {
  std::array<std::uint8_t, 32> seed{};
  if (auto s = random_bytes(seed); !s.ok()) {
    // A failed call may have filled part of the seed, so it is wiped on this path too.
    zero_memory(seed.data(), seed.size());
    return fail(std::move(s).error());
  }
  SigningKey key = SigningKey::from_seed(seed);
  GeneratedKeyPair pair{seed_text(seed), key.public_key_text()};
  zero_memory(seed.data(), seed.size());
  return pair;
}

Result<SigningKey, CoreError> parse_signing_key(std::string_view private_key) {
  std::vector<std::uint8_t> seed;
  if (auto s = base64_decode_into(private_key, seed); !s.ok()) {
    // The decoder may have written some bytes before it met the fault.
    wipe_vector(seed);
    return fail(CoreError::invalid_base64("private key", std::move(s).error()));
  }
  if (seed.size() != 32) {
    // Saved first because wiping empties the vector; otherwise the message would report 0 bytes.
    const size_t got = seed.size();
    wipe_vector(seed);
    return fail(CoreError::invalid_key_material("private key",
                                                "expected 32 bytes, got " + std::to_string(got)));
  }
  SigningKey key = SigningKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
  wipe_vector(seed);
  return key;
}

Result<VerifyingKey, CoreError> parse_verifying_key(std::string_view public_key) {
  ensure_sodium();
  std::vector<std::uint8_t> bytes;
  if (auto s = base64_decode_into(public_key, bytes); !s.ok()) {
    return fail(CoreError::invalid_base64("public key", std::move(s).error()));
  }
  // Must come before the point check, which reads 32 bytes from the pointer whatever the vector's
  // size.
  if (bytes.size() != 32) {
    return fail(CoreError::invalid_key_material(
        "public key", "expected 32 bytes, got " + std::to_string(bytes.size())));
  }
  // libsodium refuses non-canonical encodings and small-order points as well
  // as bytes that are no point at all.
  if (crypto_core_ed25519_is_valid_point(bytes.data()) != 1) {
    return fail(CoreError::invalid_key_material("public key", "signature error"));
  }
  VerifyingKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

// The input order of distinct names doesn't matter: {("b","2"), ("a","1")} is hashed as
// "a\n1\nb\n2\n". Pairs with equal names keep their input order, so swapping those can change the
// digest. Pointers are sorted, which leaves `files` untouched and copies no strings.
std::string file_list_digest(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<const std::pair<std::string, std::string>*> sorted;
  sorted.reserve(files.size());
  for (const auto& f : files) sorted.push_back(&f);
  // std::string compares as unsigned bytes (char_traits<char>::lt), the
  // order of the names' UTF-8 bytes.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  Sha256 h;
  for (const auto* f : sorted) {
    h.update(f->first);
    h.update("\n");
    h.update(f->second);
    h.update("\n");
  }
  return hex_lower(h.finish());
}

FileListSignature sign_file_list_digest(
    const std::vector<std::pair<std::string, std::string>>& files, const SigningKey& key) {
  FileListSignature out;
  out.digest = file_list_digest(files);
  // The signature covers the digest's lowercase hex text, not its raw bytes, so verifying needs
  // that same text.
  out.signature = key.sign_base64(out.digest);
  return out;
}

}  // namespace kestrove
