/*
 * Builds IoError values and renders them as text. from_errno stores the system code with its
 * message, while other() stores a message alone. Whether os_code is set steers the rest:
 * not_found() is false without it, and diagnostic() chooses between its two forms by it.
 */
#include "platform/io_error.h"

#include <cerrno>
#include <cstring>

namespace kestrove {
namespace {

std::string strerror_text(int code) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  std::string s = text ? text : "Unknown error";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.pop_back();
  return s;
}

// ENOTDIR counts as not found because a path that runs through a plain file leads nowhere.
// not_found() treats the same two codes alike, so keep them in step.
const char* kind_name(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EEXIST:
      return "AlreadyExists";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case ENOSPC:
      return "StorageFull";
    case EISDIR:
      return "IsADirectory";
    default:
      return "Uncategorized";
  }
}

// Escapes quotes and backslashes only; line breaks and other control characters pass through
// unchanged.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string os_error_text(int code) {
  return strerror_text(code) + " (os error " + std::to_string(code) + ")";
}

IoError IoError::from_errno(int code) { return IoError{code, os_error_text(code)}; }

IoError IoError::other(std::string text) { return IoError{std::nullopt, std::move(text)}; }

IoError IoError::invalid_utf8() { return other("stream did not contain valid UTF-8"); }

bool IoError::not_found() const { return os_code && (*os_code == ENOENT || *os_code == ENOTDIR); }

std::string IoError::diagnostic() const {
  if (os_code) {
    // Uses the bare system text, since `message` already ends in "(os error N)" and the code is
    // printed separately.
    return "Os { code: " + std::to_string(*os_code) + ", kind: " + kind_name(*os_code) +
           ", message: " + quoted(strerror_text(*os_code)) + " }";
  }
  return "Custom { kind: Other, error: " + quoted(message) + " }";
}

}  // namespace kestrove
