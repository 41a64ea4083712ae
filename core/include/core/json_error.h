#pragma once
// A fault of the JSON reader or writer: its text and, when known, the position
// where the reader stopped.

#include <cstdint>
#include <string>

namespace kestrove {

struct JsonError {
  std::string text;
  // 1-based line and the byte count from the start of that line; line 0 means
  // no position is known.
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool has_position() const { return line != 0; }
  // The text, followed by " at line L column C" when the position is known.
  std::string message() const;
  // Error("text", line: L, column: C)
  std::string diagnostic() const;
};

}  // namespace kestrove
