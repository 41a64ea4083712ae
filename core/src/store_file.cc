/*
 * Reads whole files as text that has been checked to be UTF-8, and writes text through an atomic
 * replace, wrapping a write error in a CoreError that carries the path.
 */
#include "core/store_file.h"

#include "core/utf8.h"
#include "platform/files.h"

namespace kestrove {

Result<std::string, IoError> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes.ok()) return bytes;
  // The read itself succeeded here, so bad encoding is reported as its own IoError.
  if (!is_valid_utf8(*bytes)) return fail(IoError::invalid_utf8());
  return bytes;
}

Result<std::string, IoError> read_store_text(const std::filesystem::path& path) {
  auto bytes = read_store_file(path);
  if (!bytes.ok()) return bytes;
  if (!is_valid_utf8(*bytes)) return fail(IoError::invalid_utf8());
  return bytes;
}

Status<CoreError> write_store_file(const std::filesystem::path& path, std::string_view text) {
  if (auto s = write_file_atomic(path, text); !s.ok()) {
    return fail(CoreError::io(path, std::move(s).error()));
  }
  return {};
}

}  // namespace kestrove
