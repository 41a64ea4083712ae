#pragma once
// Base64 with the standard alphabet and "=" filling (RFC 4648, section 4).
//
// Decoding is strict: no white space, the filling present and correct, and the
// unused low bits of the last symbol zero. Fault texts:
//   "Invalid symbol {byte}, offset {offset}."
//   "Invalid input length: {symbols}"
//   "Invalid last symbol 0x41 ('A') at offset 3, decoded as 0b00000000."
//   "Invalid padding"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrove {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Decodes into `out` (cleared first); returns the fault text on failure.
Status<std::string> base64_decode_into(std::string_view text, std::vector<std::uint8_t>& out);
Result<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace kestrove
