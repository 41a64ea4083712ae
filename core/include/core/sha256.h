#pragma once
// SHA-256 (OpenSSL EVP, which uses the CPU's SHA extensions) and the text form
// of digests.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrove {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t len);
  void update(std::string_view s) { update(s.data(), s.size()); }
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Digest sha256(std::string_view data);

// 64 lower-case hexadecimal digits, the high half of each byte first.
std::string hex_lower(const Sha256Digest& digest);
std::string hex_lower(const std::uint8_t* bytes, size_t len);

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace kestrove
