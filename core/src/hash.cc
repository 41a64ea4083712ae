/*
 * Streams a regular file through SHA-256 in chunks of fixed size, so memory use does not grow with
 * the file, and returns the hex digest with the byte count.
 */
#include "core/hash.h"

#include "platform/files.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/sha256.h"

namespace kestrove {

Result<FileHash, CoreError> hash_file(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened.ok()) return fail(CoreError::io(path, std::move(opened).error()));
  const UniqueFd closer = std::move(opened).value();
  const int fd = closer.get();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  Sha256 sha;
  FileHash out;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kHashBufferSize);
    if (n < 0) {
      // A signal came before any data was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      return fail(CoreError::io(path, IoError::from_errno(errno)));
    }
    if (n == 0) break;
    sha.update(buffer.get(), static_cast<size_t>(n));
    // Counts the bytes hashed, so size and digest describe the same data.
    out.byte_size += static_cast<std::uint64_t>(n);
  }
  out.sha256 = hex_lower(sha.finish());
  return out;
}

}  // namespace kestrove
