/*
 * Makes version 4 UUID text from 16 random bytes, passing on the error if none can be had.
 */
#include "core/uuid.h"

#include "core/sha256.h"
#include "platform/random.h"

namespace kestrove {

std::string uuid_v4_text(std::array<std::uint8_t, 16> b) {
  // The version nibble becomes 4, and the top bits of b[8] become 10, the variant.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string h = hex_lower(b.data(), b.size());
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

Result<std::string, IoError> new_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  if (auto s = random_bytes(b); !s.ok()) return fail(std::move(s).error());
  return uuid_v4_text(b);
}

}  // namespace kestrove
