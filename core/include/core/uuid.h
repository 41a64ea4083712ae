#pragma once
// Identifiers: UUID version 4 from 16 bytes of the system's random source,
// written as 36 lower-case characters grouped 8-4-4-4-12.

#include <array>
#include <cstdint>
#include <string>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// The text form of 16 random bytes with the version and variant bits set.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);
// A new identifier; fails only when the random source fails.
Result<std::string, IoError> new_uuid_v4();

}  // namespace kestrove
