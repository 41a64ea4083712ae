/*
 * Fills the whole span from getrandom, continuing after short or interrupted calls; on an error,
 * part of the span may already be overwritten.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace kestrove {

Status<IoError> random_bytes(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace kestrove
