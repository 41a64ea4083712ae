#include "core/canonical_json.h"

#include <algorithm>

#include "core/number_text.h"
#include "core/utf8.h"

namespace kestrove {
namespace {

JsonError writer_error(const char* text) { return JsonError{text, 0, 0}; }

// Appends the UTF-16 code units of valid UTF-8 text.
void append_utf16(std::u16string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = utf8_decode(s, i, &cp);
    if (n == 0) {  // not reached for checked text; keep the byte's value
      out.push_back(c);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
}

// The text of a quoted key that holds no escape and no control character:
// the bytes between the quotes are the key itself. Returns false when the
// bytes need the full reader.
bool plain_quoted_key(std::string_view key_bytes, std::string_view* inner) {
  if (key_bytes.size() < 2 || key_bytes.front() != '"' || key_bytes.back() != '"') return false;
  std::string_view in = key_bytes.substr(1, key_bytes.size() - 2);
  for (unsigned char c : in) {
    if (c == '"' || c == '\\' || c < 0x20) return false;
  }
  *inner = in;
  return true;
}

}  // namespace

bool utf16_key_less(std::u16string_view a, std::u16string_view b) {
  // std::u16string_view compares char16_t, which is unsigned: code unit order.
  return a < b;
}

std::string& CanonicalJsonWriter::target() {
  if (frames_.empty()) return output_;
  ObjectFrame& f = frames_.back();
  return f.writing_value ? f.value_bytes : f.key_bytes;
}

JsonStatus CanonicalJsonWriter::write_canonical_value(const JsonValue& value) {
  if (value.is_null()) {
    write_canonical_null();
  } else if (value.is_bool()) {
    write_canonical_bool(value.as_bool());
  } else if (value.is_number()) {
    write_canonical_number(value.as_number());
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

void CanonicalJsonWriter::write_canonical_number(const JsonNumber& number) {
  write_canonical_f64(number.as_double());
}

void CanonicalJsonWriter::write_canonical_f64(double value) {
  write_canonical_str_fragment(ecmascript_number_text(value));
}

void CanonicalJsonWriter::write_canonical_string(std::string_view text) {
  // The escapes of the canonical form are those of the store's JSON writer:
  // '"', '\\', \b \f \n \r \t, \u00xx for other control bytes, nothing else.
  append_json_string(target(), text);
}

JsonStatus CanonicalJsonWriter::write_canonical_array(const JsonValue::Array& list) {
  write_canonical_str_fragment("[");
  bool first = true;
  for (const JsonValue& element : list) {
    if (!first) write_canonical_str_fragment(",");
    first = false;
    KS_TRY(write_canonical_value(element));
  }
  end_canonical_array();
  return {};
}

void CanonicalJsonWriter::begin_object() { frames_.emplace_back(); }

JsonStatus CanonicalJsonWriter::write_canonical_object_member(std::string_view key,
                                                              const JsonValue& value) {
  KS_TRY(begin_object_key());
  write_canonical_string(key);
  KS_TRY(end_object_key());
  KS_TRY(write_canonical_value(value));
  return end_object_value();
}

JsonStatus CanonicalJsonWriter::begin_object_key() {
  if (frames_.empty()) return fail(writer_error("begin_object_key called before begin_object"));
  frames_.back().writing_value = false;
  return {};
}

JsonStatus CanonicalJsonWriter::end_object_key() {
  if (frames_.empty()) return fail(writer_error("end_object_key called before begin_object"));
  frames_.back().writing_value = true;
  return {};
}

JsonStatus CanonicalJsonWriter::end_object_value() {
  if (frames_.empty()) return fail(writer_error("end_object_value called before begin_object"));
  ObjectFrame& f = frames_.back();
  Member m;
  m.key_bytes = std::move(f.key_bytes);
  m.value_bytes = std::move(f.value_bytes);
  f.key_bytes.clear();
  f.value_bytes.clear();

  // Read the key back to its unescaped text. Key bytes written by
  // write_canonical_string without any escape are the key itself; anything
  // else goes through the JSON reader.
  if (!is_valid_utf8(m.key_bytes)) return fail(writer_error("invalid UTF-8 key"));
  std::string_view plain;
  if (plain_quoted_key(m.key_bytes, &plain)) {
    append_utf16(m.key, plain);
  } else {
    auto parsed = parse_json_value(m.key_bytes);
    if (!parsed.ok()) return fail(std::move(parsed).error());
    if (!parsed->is_string()) return fail(writer_error("invalid UTF-8 key"));
    append_utf16(m.key, parsed->as_string());
  }

  auto it = std::lower_bound(
      f.members.begin(), f.members.end(), m.key,
      [](const Member& a, const std::u16string& k) { return utf16_key_less(a.key, k); });
  if (it != f.members.end() && it->key == m.key) {
    it->value_bytes = std::move(m.value_bytes);  // the filed key bytes stay
  } else {
    f.members.insert(it, std::move(m));
  }
  return {};
}

JsonStatus CanonicalJsonWriter::end_object() {
  if (frames_.empty()) return fail(writer_error("end_object called before begin_object"));
  ObjectFrame f = std::move(frames_.back());
  frames_.pop_back();
  std::string& out = target();
  size_t need = 2;
  for (const Member& m : f.members) need += m.key_bytes.size() + m.value_bytes.size() + 2;
  out.reserve(out.size() + need);
  out.push_back('{');
  bool first = true;
  for (const Member& m : f.members) {
    if (!first) out.push_back(',');
    first = false;
    out += m.key_bytes;
    out.push_back(':');
    out += m.value_bytes;
  }
  out.push_back('}');
  return {};
}

JsonResult<std::string> canonical_json_text(const JsonValue& value) {
  CanonicalJsonWriter w;
  KS_TRY(w.write_canonical_value(value));
  return w.take_output();
}

}  // namespace kestrove
