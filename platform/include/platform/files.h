#pragma once
// Whole-file reading and atomic replacement, the two file operations every
// store file goes through.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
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

// How a store file is opened: for reading; for writing from the start; or
// for reading and appending, every write going to the end.
enum class StoreAccess { Read, Write, Append };

// Opens a file the program keeps for itself (store files, lock files) with
// its own, stricter rules: a symbolic link at `path` is never followed ("a
// symbolic link, not a regular file"), a FIFO, device or socket is refused
// ("not a regular file") and opening never blocks, a folder fails as "Is a
// directory". With `create`, a missing file is created with `mode` (less the
// umask); an existing one is never truncated.
Result<UniqueFd, IoError> open_store_file(const std::filesystem::path& path, StoreAccess access,
                                          bool create = false, unsigned mode = 0666);

// Reads the whole file as bytes, opened as open_store_file does.
Result<std::string, IoError> read_store_file(const std::filesystem::path& path);

// A new temporary name for a copy of a file named `target_name`, to be written
// beside it and renamed over it: ".<tag>.tmp-<16 random hex digits>", where
// the tag is 8 hex digits derived from the target's name. It is 30 bytes
// whatever the target is called, so a target whose name is as long as a
// folder allows (255 bytes) still has room for its temporary file.
std::string atomic_temp_name(std::string_view target_name);

// Replaces the file's whole content with `data`: a temporary file in the same
// folder (atomic_temp_name) is written, flushed to disk and renamed over
// `path`, then the folder is flushed. A failure at any step leaves the old
// file as it was and removes the temporary file.
Status<IoError> write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Removes the regular files directly in `dir` (links not followed) whose
// name `named` accepts and, given their status, `chosen` too (when given).
// Only the entries `named` accepts are looked at, so a large folder with few
// such names costs little more than its listing. A file that can't be looked
// at or removed is left alone, and so is a folder that can't be listed: this
// is tidying, never an error. Returns how many were removed.
size_t remove_files_where(const std::filesystem::path& dir,
                          const std::function<bool(std::string_view name)>& named,
                          const std::function<bool(const struct stat& status)>& chosen = {});

// Removes from `dir` the temporary files write_file_atomic leaves behind when
// its process dies before the rename: regular files named as atomic_temp_name
// names them (or ".<name>.tmp-…", as earlier versions did) for one of
// `names`, last changed at least `min_age` ago (younger ones may belong to a
// write still under way). Anything else is left alone, and so is a file that
// can't be removed: this is tidying, never an error. Returns how many were
// removed.
size_t remove_stale_temp_files(const std::filesystem::path& dir,
                               std::initializer_list<std::string_view> names,
                               std::chrono::seconds min_age);

// Writes every byte, repeating writes the system interrupts or cuts short.
Status<IoError> write_all(int fd, std::string_view data);

// Reads the `n` bytes of `fd` at `offset` into `out`, repeating reads the
// system interrupts or cuts short: how many were read, fewer than `n` only
// when the file ends before them. The file's offset is not moved.
Result<size_t, IoError> pread_full(int fd, std::uint64_t offset, char* out, size_t n);

// Flushes a folder's entries (after a file in it was created or renamed).
Status<IoError> sync_dir(const std::filesystem::path& dir);

}  // namespace kestrove
