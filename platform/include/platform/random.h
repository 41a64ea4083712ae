#pragma once
// The system's random source (getrandom): keys, salts, nonces, identifiers.

#include <cstdint>
#include <span>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// Fills `out` with bytes from the system's random source, repeating calls the
// system interrupts or cuts short. A failure is an error value, never an abort.
Status<IoError> random_bytes(std::span<std::uint8_t> out);

}  // namespace kestrove
