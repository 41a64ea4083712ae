#pragma once
// Reading and writing whole store files.

#include <chrono>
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

// The same for a file of the store itself (manifest.json, config.json,
// registry.json): a symbolic link, FIFO, device or socket where the file
// should be is refused at once (see open_store_file).
Result<std::string, IoError> read_store_text(const std::filesystem::path& path);

// How old a temporary file of an atomic write must be before the holder of a
// store folder's lock takes it for the leftover of a killed writer.
inline constexpr std::chrono::minutes kStaleTempFileAge{1};

// Replaces the file's content atomically (temporary file in the same folder,
// flushed, renamed, folder flushed): CoreError::Io naming the file on failure.
// A failed write leaves the old file.
Status<CoreError> write_store_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kestrove
