#pragma once
// Fingerprinting files: SHA-256 over the file's bytes, read once in 1 MiB
// chunks, nothing held whole in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "platform/result.h"

namespace kestrove {

inline constexpr std::size_t kHashBufferSize = 1 << 20;

struct FileHash {
  std::string sha256;           // 64 lower-case hexadecimal digits
  std::uint64_t byte_size = 0;  // bytes read

  bool operator==(const FileHash&) const = default;
};

// The SHA-256 of the file's bytes and their count. CoreError::Io naming the
// file when it can't be opened or read; nothing is retried.
Result<FileHash, CoreError> hash_file(const std::filesystem::path& path);

}  // namespace kestrove
