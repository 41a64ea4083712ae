#pragma once
// Reading and writing whole store files.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// Reads the whole file as text. A file that is not valid UTF-8 fails with the
// I/O error "stream did not contain valid UTF-8".
Result<std::string, IoError> read_utf8_file(const std::filesystem::path& path);

// Replaces the file's content atomically (temporary file in the same folder,
// flushed, renamed, folder flushed): CoreError::Io naming the file on failure.
// A failed write leaves the old file.
Status<CoreError> write_store_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kestrove
