#pragma once
// Unicode properties and case mapping of UTF-8 texts (ICU, never hand-written
// tables).

#include <string>
#include <string_view>

namespace kestrove {

// Full upper-casing with the root locale: no language's special rules, and
// one character may become several ("ß" → "SS").
std::string upper_case_text(std::string_view text);

// True when every character of `text` has the White_Space property (so also
// for the empty text). A byte sequence that is not UTF-8 is not white space.
bool is_blank_text(std::string_view text);

// `text` without the White_Space characters at its start and end. Bytes that
// are not UTF-8 count as text, never as white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace kestrove
