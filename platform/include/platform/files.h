#pragma once
// Whole-file reading and atomic replacement, the two file operations every
// store file goes through.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/result.h"

namespace kestrove {

// Reads the whole file as bytes.
Result<std::string, IoError> read_file(const std::filesystem::path& path);

// Replaces the file's whole content with `data`: a temporary file in the same
// folder is written, flushed to disk and renamed over `path`, then the folder
// is flushed. A failure at any step leaves the old file as it was and removes
// the temporary file.
Status<IoError> write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Writes every byte, repeating writes the system interrupts or cuts short.
Status<IoError> write_all(int fd, std::string_view data);

// Flushes a folder's entries (after a file in it was created or renamed).
Status<IoError> sync_dir(const std::filesystem::path& dir);

}  // namespace kestrove
