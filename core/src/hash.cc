#include "core/hash.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/sha256.h"

namespace kestrove {

Result<FileHash, CoreError> hash_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(CoreError::io(path, IoError::from_errno(errno)));
  UniqueFd closer(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  auto buffer = std::make_unique_for_overwrite<char[]>(kHashBufferSize);
  Sha256 sha;
  FileHash out;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kHashBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io(path, IoError::from_errno(errno)));
    }
    if (n == 0) break;
    sha.update(buffer.get(), static_cast<size_t>(n));
    out.byte_size += static_cast<std::uint64_t>(n);
  }
  out.sha256 = hex_lower(sha.finish());
  return out;
}

}  // namespace kestrove
