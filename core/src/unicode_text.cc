#include "core/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace kestrove {

std::string upper_case_text(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_blank_text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = utf8_decode(text, i, &cp);
    if (n == 0 || !u_isUWhiteSpace(static_cast<UChar32>(cp))) return false;
    i += n;
  }
  return true;
}

}  // namespace kestrove
