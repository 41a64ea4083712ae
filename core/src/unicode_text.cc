/*
 * Upper-cases text with ICU, and tests for or trims Unicode white space by stepping through UTF-8
 * with utf8_decode. Malformed bytes count as not being white space.
 */
#include "core/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace kestrove {

std::string upper_case_text(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would map i
  // differently.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_blank_text(std::string_view text) {
  // Empty text never enters the loop and counts as blank.
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = utf8_decode(text, i, &cp);
    if (n == 0 || !u_isUWhiteSpace(static_cast<UChar32>(cp))) return false;
    i += n;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const size_t n = utf8_decode(text, begin, &cp);
    if (n == 0 || !u_isUWhiteSpace(static_cast<UChar32>(cp))) break;
    begin += n;
  }
  // The end of the last character that is not white space.
  size_t end = begin;
  // Scans forward to the end, so inner gaps survive: " a b " gives "a b".
  for (size_t i = begin; i < text.size();) {
    char32_t cp = 0;
    const size_t n = utf8_decode(text, i, &cp);
    const size_t step = n == 0 ? 1 : n;
    if (n == 0 || !u_isUWhiteSpace(static_cast<UChar32>(cp))) end = i + step;
    i += step;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kestrove
