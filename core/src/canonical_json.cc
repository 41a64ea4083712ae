#include "core/canonical_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/number_text.h"
#include "core/utf8.h"

namespace kestrove {
namespace {

JsonError writer_error(const char* text) { return JsonError{text, 0, 0}; }

// Bytes a canonical string escapes: '"', '\\' and the control characters.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr auto kEscape = make_escape_table();

// The index of the first byte at or after `i` that needs an escape, or the
// size of `s`. Eight bytes at a time: a word with no byte below 0x20 and no
// '"' or '\\' is skipped whole.
size_t next_escape(std::string_view s, size_t i) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    if (below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) break;
  }
  for (; i < s.size(); ++i) {
    if (kEscape[static_cast<unsigned char>(s[i])] != 0) return i;
  }
  return i;
}

// Key bytes that are a quoted ASCII text without escapes: the bytes between
// the quotes are the key itself, and they are valid UTF-8. Anything else
// takes the full checks.
bool plain_ascii_quoted_key(std::string_view key_bytes) {
  if (key_bytes.size() < 2 || key_bytes.front() != '"' || key_bytes.back() != '"') return false;
  for (size_t i = 1; i + 1 < key_bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key_bytes[i]);
    if (c >= 0x80 || kEscape[c] != 0) return false;
  }
  return true;
}

// The same for any UTF-8 key bytes already checked to be valid.
bool plain_quoted_key(std::string_view key_bytes) {
  if (key_bytes.size() < 2 || key_bytes.front() != '"' || key_bytes.back() != '"') return false;
  for (size_t i = 1; i + 1 < key_bytes.size(); ++i) {
    if (kEscape[static_cast<unsigned char>(key_bytes[i])] != 0) return false;
  }
  return true;
}

std::uint32_t u32(size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

bool utf16_key_less(std::string_view a, std::string_view b) {
  // UTF-8 bytes sort like code points. UTF-16 code units sort the same way
  // except that characters above U+FFFF (surrogates D800-DFFF) come before
  // U+E000-U+FFFF. At the first differing byte, that case is a lead byte
  // EE/EF (U+E000-U+FFFF) against F0-F4 (above U+FFFF): there the order
  // turns. A difference inside a character shares its lead byte, so the
  // byte order holds.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    const bool x_high_bmp = x == 0xEE || x == 0xEF, y_high_bmp = y == 0xEE || y == 0xEF;
    const bool x_astral = x >= 0xF0, y_astral = y >= 0xF0;
    if ((x_high_bmp && y_astral) || (x_astral && y_high_bmp)) return x_astral;
    return x < y;
  }
  return a.size() < b.size();
}

std::string& CanonicalJsonWriter::target() {
  if (depth_ == 0) return output_;
  ObjectFrame& f = frames_[depth_ - 1];
  return f.writing_value ? f.store : f.key_bytes;
}

JsonStatus CanonicalJsonWriter::write_canonical_value(const JsonValue& value) {
  if (value.is_null()) {
    write_canonical_null();
  } else if (value.is_bool()) {
    write_canonical_bool(value.as_bool());
  } else if (value.is_number()) {
    return write_canonical_number(value.as_number());
  } else if (value.is_string()) {
    write_canonical_string(value.as_string());
  } else if (value.is_array()) {
    return write_canonical_array(value.as_array());
  } else {
    begin_object();
    for (const auto& [key, member] : value.as_object()) {
      KS_TRY(write_canonical_object_member(key, member));
    }
    return end_object();
  }
  return {};
}

void CanonicalJsonWriter::write_canonical_null() { write_canonical_str_fragment("null"); }

void CanonicalJsonWriter::write_canonical_bool(bool flag) {
  write_canonical_str_fragment(flag ? "true" : "false");
}

JsonStatus CanonicalJsonWriter::write_canonical_number(const JsonNumber& number) {
  return write_canonical_f64(number.as_double());
}

JsonStatus CanonicalJsonWriter::write_canonical_f64(double value) {
  if (!std::isfinite(value))
    return fail(writer_error("NaN and Infinity are not valid JSON numbers"));
  write_canonical_str_fragment(ecmascript_number_text(value));
  return {};
}

void CanonicalJsonWriter::write_canonical_string(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string& out = target();
  out.push_back('"');
  size_t run = 0;
  for (size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char e = kEscape[c];
    if (i > run) write_canonical_str_fragment(text.substr(run, i - run));
    if (e == 'u') {
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(u, 6);
    } else {
      const char pair[2] = {'\\', e};
      out.append(pair, 2);
    }
    run = i + 1;
  }
  if (text.size() > run) write_canonical_str_fragment(text.substr(run));
  out.push_back('"');
}

JsonStatus CanonicalJsonWriter::write_canonical_array(const JsonValue::Array& list) {
  begin_canonical_array();
  bool first = true;
  for (const JsonValue& element : list) {
    if (!first) write_canonical_array_separator();
    first = false;
    KS_TRY(write_canonical_value(element));
  }
  end_canonical_array();
  return {};
}

void CanonicalJsonWriter::begin_object() {
  if (depth_ == frames_.size()) frames_.emplace_back();
  ObjectFrame& f = frames_[depth_++];
  f.key_bytes.clear();
  f.store.clear();
  f.value_start = 0;
  f.members.clear();
  f.writing_value = false;
}

JsonStatus CanonicalJsonWriter::write_canonical_object_member(std::string_view key,
                                                              const JsonValue& value) {
  KS_TRY(begin_object_key());
  write_canonical_string(key);
  KS_TRY(end_object_key());
  KS_TRY(write_canonical_value(value));
  return end_object_value();
}

JsonStatus CanonicalJsonWriter::begin_object_key() {
  if (depth_ == 0) return fail(writer_error("begin_object_key called before begin_object"));
  frames_[depth_ - 1].writing_value = false;
  return {};
}

JsonStatus CanonicalJsonWriter::end_object_key() {
  if (depth_ == 0) return fail(writer_error("end_object_key called before begin_object"));
  frames_[depth_ - 1].writing_value = true;
  return {};
}

JsonStatus CanonicalJsonWriter::end_object_value() {
  if (depth_ == 0) return fail(writer_error("end_object_value called before begin_object"));
  ObjectFrame& f = frames_[depth_ - 1];
  Member m{};
  m.value_at = u32(f.value_start);
  m.value_len = u32(f.store.size() - f.value_start);
  // The key and the value are taken out of the frame on every path: on
  // failure both are dropped.
  const auto drop = [&](JsonError e) {
    f.key_bytes.clear();
    f.store.resize(f.value_start);
    return fail(std::move(e));
  };

  // Read the key back to its unescaped text. Key bytes written by
  // write_canonical_string without any escape are the key itself; anything
  // else goes through the JSON reader.
  const bool plain_ascii = plain_ascii_quoted_key(f.key_bytes);
  if (!plain_ascii && !is_valid_utf8(f.key_bytes)) return drop(writer_error("invalid UTF-8 key"));
  m.key_at = u32(f.store.size());
  m.key_len = u32(f.key_bytes.size());
  f.store += f.key_bytes;
  if (plain_ascii || plain_quoted_key(f.key_bytes)) {
    m.text_at = m.key_at + 1;
    m.text_len = m.key_len - 2;
  } else {
    auto parsed = parse_json_value(f.key_bytes);
    if (!parsed.ok()) return drop(std::move(parsed).error());
    if (!parsed->is_string()) return drop(writer_error("invalid UTF-8 key"));
    m.text_at = u32(f.store.size());
    m.text_len = u32(parsed->as_string().size());
    f.store += parsed->as_string();
  }
  f.key_bytes.clear();
  f.value_start = f.store.size();

  const std::string_view key = f.text(m);
  auto it = std::lower_bound(
      f.members.begin(), f.members.end(), key,
      [&](const Member& a, std::string_view k) { return utf16_key_less(f.text(a), k); });
  if (it != f.members.end() && f.text(*it) == key) {
    // Keys occur once in an object; were one repeated, the later value wins
    // and the filed key bytes stay.
    it->value_at = m.value_at;
    it->value_len = m.value_len;
  } else {
    f.members.insert(it, m);
  }
  return {};
}

JsonStatus CanonicalJsonWriter::end_object() {
  if (depth_ == 0) return fail(writer_error("end_object called before begin_object"));
  ObjectFrame& f = frames_[--depth_];
  std::string& out = target();
  out.push_back('{');
  bool first = true;
  for (const Member& m : f.members) {
    if (!first) out.push_back(',');
    first = false;
    out.append(f.store, m.key_at, m.key_len);
    out.push_back(':');
    out.append(f.store, m.value_at, m.value_len);
  }
  out.push_back('}');
  return {};
}

void CanonicalJsonWriter::reset() {
  output_.clear();
  depth_ = 0;
}

JsonResult<std::string> canonical_json_text(const JsonValue& value) {
  // One writer per thread, emptied for each call: its frames keep their
  // buffers, so hashing entry after entry allocates almost nothing.
  thread_local CanonicalJsonWriter w;
  w.reset();
  if (auto s = w.write_canonical_value(value); !s.ok()) {
    w.reset();
    return fail(std::move(s).error());
  }
  std::string out(w.output());
  w.reset();
  return out;
}

}  // namespace kestrove
