/*
 * Decodes, checks, writes and repairs UTF-8. utf8_decode holds the rules for one sequence and
 * answers 0 for a malformed one; the validity check and lossy_utf8 both step through text with it.
 * lossy_utf8 repeats the byte ranges to size what it replaces, so a change to them must be made in
 * both.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace kestrove {

// i must be less than s.size(), as the first byte is read unchecked. *out is written only on
// success.
size_t utf8_decode(std::string_view s, size_t i, char32_t* out) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t n = s.size();
  unsigned char c = b(i);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  // Narrowed for the second byte only: after E0 and F0 to refuse overlong forms, after ED to
  // refuse surrogates, after F4 to stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > n) {
    // Still report how far the prefix is well formed: the caller only needs 0.
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    // E2 82 AC builds 0x2, 0x82, then 0x20AC.
    cp = (cp << 6) | (d & 0x3F);
  }
  *out = cp;
  return len;
}

size_t ascii_prefix_length(std::string_view s) {
  // Sixteen bytes at a time: none has its top bit set in a run of ASCII.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    // The byte loop below finds the exact place within this block, and also handles a tail under
    // 16 bytes.
    if ((a | b) & kHigh) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

size_t utf8_valid_up_to(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      // The byte at i is ASCII, so this advances by at least one.
      i += ascii_prefix_length(s.substr(i));
      continue;
    }
    char32_t cp;
    size_t len = utf8_decode(s, i, &cp);
    if (len == 0) return i;
    i += len;
  }
  return i;
}

bool is_valid_utf8(std::string_view s) { return utf8_valid_up_to(s) == s.size(); }

// cp is not checked: the caller must pass a Unicode scalar value, or the bytes won't be valid
// UTF-8.
void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t len = utf8_decode(s, i, &cp);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    // Skip the maximal prefix of a well-formed sequence, at least one byte.
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t want = (c >= 0xC2 && c <= 0xDF)   ? 2
                  : (c >= 0xE0 && c <= 0xEF) ? 3
                  : (c >= 0xF0 && c <= 0xF4) ? 4
                                             : 1;
    // k counts the bytes that one U+FFFD replaces. E2 82 41 gives one for E2 82 and keeps the A;
    // ED A0 80 gives three, since A0 can't follow ED.
    size_t k = 1;
    while (k < want && i + k < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      unsigned char lo = 0x80, hi = 0xBF;
      if (k == 1) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (d < lo || d > hi) break;
      ++k;
    }
    out += "\xEF\xBF\xBD";
    i += k;
  }
  return out;
}

// Native path bytes need not be UTF-8, so the text may not lead back to the same file.
std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace kestrove
