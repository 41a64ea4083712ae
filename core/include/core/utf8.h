#pragma once
// UTF-8 checks and the text form of paths.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrove {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The length in bytes of the longest prefix of `s` that is all ASCII (read
// a machine word at a time).
size_t ascii_prefix_length(std::string_view s);

// The length in bytes of the longest well-formed prefix of `s`: s.size()
// when all of it is UTF-8, else the offset of the first ill-formed byte.
size_t utf8_valid_up_to(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart).
std::string lossy_utf8(std::string_view s);

// A path as text for messages: its bytes as built, anything that is not valid
// UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Decodes one code point starting at `i`; returns its length in bytes, or 0
// when the bytes there are not well-formed UTF-8.
size_t utf8_decode(std::string_view s, size_t i, char32_t* out);

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t cp);

}  // namespace kestrove
