/*
 * Keeps paths that aren't valid UTF-8 by encoding their raw bytes as Base64; a valid path yields
 * nullopt, and decoding reports bad input under the caller's field name.
 */
#include "core/path_bytes.h"

#include "core/base64.h"
#include "core/utf8.h"

namespace kestrove {

std::optional<std::string> path_bytes_base64(std::string_view path) {
  if (is_valid_utf8(path)) return std::nullopt;
  return base64_encode(path);
}

JsonResult<std::string> decode_path_bytes(std::string_view encoded, std::string_view key) {
  auto bytes = base64_decode(encoded);
  if (!bytes.ok()) {
    return fail(JsonError{"invalid Base64 in field `" + std::string(key) + "`: " + bytes.error()});
  }
  return std::string(bytes.value().begin(), bytes.value().end());
}

}  // namespace kestrove
