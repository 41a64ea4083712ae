#pragma once
// Whole-file reading and atomic replacement, the two file operations every
// store file goes through.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace kestrove {

// Opens a file for reading, refusing anything but a regular file: a folder
// fails as "Is a directory", a FIFO, device or socket as "not a regular file"
// (opening never blocks, so a FIFO can't hang the caller).
Result<UniqueFd, IoError> open_regular_file(const std::filesystem::path& path);

// Reads the whole file as bytes (a regular file only, as open_regular_file).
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
