#pragma once
// Paths in JSON files, byte for byte. JSON text is UTF-8 while a path is any
// bytes: a path whose bytes are UTF-8 is written as that text, exactly as
// ever; any other path is also written as the Base64 of its bytes under a key
// of its own, written only then, which readers take in preference to the
// text. A reader that doesn't know that key skips it.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace kestrove {

// The Base64 of `path`'s bytes when they are not UTF-8; nothing when the path
// can be written as text.
std::optional<std::string> path_bytes_base64(std::string_view path);

// The path whose bytes `encoded` holds, read from the field `key`. Fault:
// "invalid Base64 in field `{key}`: {the decoder's fault}".
JsonResult<std::string> decode_path_bytes(std::string_view encoded, std::string_view key);

}  // namespace kestrove
