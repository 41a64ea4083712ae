#pragma once
// An input/output failure: the operating system's error code and text, or a
// fixed text for failures that do not come from the system.

#include <optional>
#include <string>

namespace kestrove {

struct IoError {
  std::optional<int> os_code;  // errno, when the system reported the failure
  std::string message;         // "No such file or directory (os error 2)", or a fixed text

  // From errno: the system's text for the code, then " (os error N)".
  static IoError from_errno(int code);
  // A failure with a fixed text and no system code.
  static IoError other(std::string text);
  // The text of a file that is not UTF-8.
  static IoError invalid_utf8();

  // Only "no such file" means missing; every other failure is an I/O error.
  bool not_found() const;
  // The structured form shown when a caller asks for an error's inner parts.
  std::string diagnostic() const;
};

// The system's message for an errno value, trailing white space removed,
// followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace kestrove
