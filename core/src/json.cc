/*
 * Reads JSON text with one forward cursor, either into structs described by the caller or into
 * JsonValue trees, and writes JSON back out. The reading methods share the cursor i_, the buffer
 * scratch_ and the nesting allowance remaining_depth_: a byte is peeked first and stepped over
 * once accepted. Struct reading goes from read_struct() to visit_map() or visit_seq(), which call
 * back for each field. Errors made without a position get the cursor's on the way out. JsonWriter
 * tracks open containers on a stack to place commas and indentation.
 */
#include "core/json.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/number_text.h"
#include "core/utf8.h"

namespace kestrove {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a hex digit, so callers test for a negative result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads only the member that kind selects. The text names what was found, such as integer `300`.
std::string unexpected_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::U64:
      return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::I64:
      return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::F64:
      return "floating point `" + float_display_text(n.f) + "`";
  }
  return {};
}

// Leaves the position unset, so that fix_position() can fill it in where the cursor is known.
JsonError invalid_type(std::string_view found, std::string_view expected) {
  return JsonError{"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}

JsonError invalid_value(std::string_view found, std::string_view expected) {
  return JsonError{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

}  // namespace

// Integers beyond 2^53 may be rounded, since a double cannot hold them all.
double JsonNumber::as_double() const {
  switch (kind) {
    case Kind::U64:
      return static_cast<double>(u);
    case Kind::I64:
      return static_cast<double>(i);
    case Kind::F64:
      return f;
  }
  return 0;
}

// Gives null both for an absent key and for a value that is not an object. The pointer leads into
// the object and is good only until the object is changed.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) return &v;
  return nullptr;
}

// Must be called on an object. A known key keeps its place and gets the new value; a new key goes
// to the end. This keeps keys unique and in order of first appearance.
void JsonValue::set(std::string key, JsonValue value) {
  auto& obj = as_object();
  for (auto& [k, v] : obj) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  obj.emplace_back(std::move(key), std::move(value));
}

void JsonValue::erase(std::string_view key) {
  auto& obj = as_object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it->first == key) {
      obj.erase(it);
      // Stopping here is needed as well as enough: erasing invalidates the iterator, and set()
      // keeps keys unique.
      return;
    }
  }
}

// ---- positions -------------------------------------------------------------

JsonError JsonReader::position_at(std::string text, size_t index) const {
  std::uint64_t line = 1, column = 0;
  for (size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return JsonError{std::move(text), line, column};
}

// i_ counts the bytes taken so far, so the position is that of the last byte taken.
JsonError JsonReader::error(std::string text) const { return position_at(std::move(text), i_); }

JsonError JsonReader::peek_error(std::string text) const {
  // Points at the byte peeked but not yet taken, or at the end of the input. In "[1 2]" the
  // missing comma is noticed with the cursor at 3, and column 4 is the "2".
  return position_at(std::move(text), std::min(s_.size(), i_ + 1));
}

JsonError JsonReader::fix_position(JsonError e) const {
  // A position set deeper down is closer to the cause and is kept.
  if (e.has_position()) return e;
  return error(std::move(e.text));
}

// ---- lexical pieces --------------------------------------------------------

bool JsonReader::skip_ws_peek(char* c) {
  // Takes whitespace only. When the input ends, *c is left unset, so callers must test the result
  // before using it.
  while (i_ < s_.size()) {
    char ch = s_[i_];
    if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
      ++i_;
      continue;
    }
    *c = ch;
    return true;
  }
  return false;
}

// The caller has taken the first letter already, so `rest` is "ull", "rue" or "alse".
JsonStatus JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= s_.size()) return fail(error(std::string(kEofValue)));
    // The byte is taken before it is compared, so the error position includes the one that did not
    // match.
    if (s_[i_++] != expected) return fail(error("expected ident"));
  }
  return {};
}

JsonResult<std::string> JsonReader::parse_str() {
  auto v = parse_str_view();
  if (!v.ok()) return fail(std::move(v).error());
  // The copy is needed: the view may point into scratch_, which the next string with an escape
  // overwrites.
  return std::string(*v);
}

namespace {
// Bytes that end a run of plain string content: the quote, the backslash and
// the control characters.
constexpr std::array<bool, 256> make_string_stops() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<size_t>(c)] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}
constexpr auto kStringStops = make_string_stops();

// The offset of the first stop byte in s[i..], or s.size(): eight bytes at a
// time while none of them is a quote, a backslash or a control character.
size_t find_string_stop(std::string_view s, size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Subtracting 1 from a zero byte sets its top bit, and XOR with a repeated character turns
  // matches into zero bytes. A borrow can also flag the byte above a real match, so the result
  // tells whether the word has a match, not where.
  const auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const char* p = s.data();
  const size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // memcpy allows a load from any alignment. Byte order does not matter, because only zero or
    // non-zero is tested.
    std::memcpy(&w, p + i, 8);
    // A byte below 0x20 borrows in (w - 0x20...) while its top bit is clear.
    const std::uint64_t stops = has_zero_byte(w ^ (kOnes * '"')) |
                                has_zero_byte(w ^ (kOnes * '\\')) |
                                ((w - kOnes * 0x20) & ~w & kHigh);
    // The exact place is left to the byte loop below, which also handles the last bytes when fewer
    // than eight remain.
    if (stops) break;
  }
  while (i < n && !kStringStops[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}
}  // namespace

// Starts just after the opening quote and ends just after the closing one. The view points into
// the input or, after an escape, into scratch_, so it must be used or copied before the next
// string is parsed.
JsonResult<std::string_view> JsonReader::parse_str_view() {
  // Common case: no escape before the closing quote, so the text is the
  // input itself.
  const size_t begin = i_;
  i_ = find_string_stop(s_, i_);
  if (i_ < s_.size() && s_[i_] == '"') {
    ++i_;
    // The closing quote has been taken but is not content: for "abc" in quotes at the start of the
    // input, begin is 1 and i_ is 5, which leaves 3 bytes.
    return s_.substr(begin, i_ - 1 - begin);
  }
  std::string& out = scratch_;
  // Keeps the plain run already scanned; the loop then goes on from the stop byte.
  out.assign(s_.substr(begin, i_ - begin));
  for (;;) {
    const size_t start = i_;
    i_ = find_string_stop(s_, i_);
    if (i_ >= s_.size()) return fail(error(std::string(kEofString)));
    out.append(s_.substr(start, i_ - start));
    const char c = s_[i_++];
    if (c == '"') return std::string_view(out);
    // The scan stops only at a quote, a backslash or a control character, so what is left here is
    // a control character.
    if (c != '\\') {
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (i_ >= s_.size()) return fail(error(std::string(kEofString)));
    const char e = s_[i_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&]() -> JsonResult<std::uint32_t> {
          // i_ never passes the end, so the subtraction cannot wrap. Moving to the end makes the
          // error point there.
          if (s_.size() - i_ < 4) {
            i_ = s_.size();
            return fail(error(std::string(kEofString)));
          }
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(s_[i_ + static_cast<size_t>(k)]);
            if (h < 0) {
              // The digits before the bad one count as taken, which puts the error just before it.
              i_ += static_cast<size_t>(k);
              return fail(error("unexpected end of hex escape"));
            }
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          i_ += 4;
          return v;
        };
        auto n1 = hex4();
        if (!n1.ok()) return fail(std::move(n1).error());
        std::uint32_t cp = *n1;
        // A trailing half with no leading half before it cannot form a character.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error(std::string(kLoneSurrogate)));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ >= s_.size()) return fail(error(std::string(kEofString)));
          if (s_[i_] != '\\') {
            ++i_;
            return fail(error(std::string(kLoneSurrogate)));
          }
          ++i_;
          if (i_ >= s_.size()) return fail(error(std::string(kEofString)));
          if (s_[i_] != 'u') {
            ++i_;
            return fail(error(std::string(kLoneSurrogate)));
          }
          ++i_;
          auto n2 = hex4();
          if (!n2.ok()) return fail(std::move(n2).error());
          if (*n2 < 0xDC00 || *n2 > 0xDFFF) return fail(error(std::string(kLoneSurrogate)));
          // Each half carries ten bits. For D83D and DE00 these are 0x3D and 0x200, which join to
          // 0xF600; adding 0x10000 gives U+1F600.
          cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
          if (cp > 0x10FFFF) return fail(error("invalid unicode code point"));
        }
        utf8_append(out, cp);
        break;
      }
      default:
        return fail(error("invalid escape"));
    }
  }
}

// Parses the string in full, so bad escapes are found in skipped values just as in kept ones.
JsonStatus JsonReader::ignore_str() {
  auto r = parse_str_view();
  if (!r.ok()) return fail(std::move(r).error());
  return {};
}

// The cursor must be on the first digit, any minus sign having been taken and passed on as
// `positive`. Plain integers become U64, or I64 when negative; a fraction, an exponent or a
// magnitude too large for these makes the number F64.
JsonResult<JsonNumber> JsonReader::parse_number(bool positive) {
  const size_t start = i_;
  if (i_ >= s_.size()) return fail(error(std::string(kEofValue)));
  const char first = s_[i_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // Nothing but a point or an exponent may extend a leading zero: "01" is refused, with the
    // error on the "1".
    if (i_ < s_.size() && is_digit(s_[i_])) return fail(peek_error(std::string(kInvalidNumber)));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (i_ < s_.size() && is_digit(s_[i_])) {
      const std::uint64_t digit = static_cast<std::uint64_t>(s_[i_] - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 so far, a digit 5 gives
      // exactly the largest 64-bit value, while a 6 lowers the bound to 1844674407370955160 and
      // sets the flag.
      if (!overflow && (significand > (UINT64_MAX - digit) / 10)) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      // Digits are still taken after an overflow, so the whole number reaches strtod() below.
      ++i_;
    }
  } else {
    return fail(error(std::string(kInvalidNumber)));
  }
  bool is_float = overflow;
  if (i_ < s_.size() && s_[i_] == '.') {
    is_float = true;
    ++i_;
    bool any = false;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      ++i_;
      any = true;
    }
    // At least one digit must follow the point. "1." is cut short at the end of the input and
    // malformed anywhere else.
    if (!any) {
      if (i_ < s_.size()) return fail(peek_error(std::string(kInvalidNumber)));
      return fail(peek_error(std::string(kEofValue)));
    }
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size()) return fail(error(std::string(kEofValue)));
    // The exponent needs a digit too; it is taken before the test, so the error position includes
    // it.
    if (!is_digit(s_[i_++])) return fail(error(std::string(kInvalidNumber)));
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (!is_float) {
    if (positive) return JsonNumber::from_u64(significand);
    // Integers have no negative zero, so "-0" is kept as a double to preserve its sign.
    if (significand == 0) return JsonNumber::from_f64(-0.0);
    if (significand <= (std::uint64_t{1} << 63)) {
      // Negating as unsigned wraps to the two's complement pattern, which reaches
      // -9223372036854775808 without signed overflow.
      return JsonNumber::from_i64(static_cast<std::int64_t>(0 - significand));
    }
    return JsonNumber::from_f64(-static_cast<double>(significand));
  }
  // strtod() needs a terminating zero, which a slice of the input lacks. The sign is not part of
  // the text and is put back at the end.
  std::string lexeme(s_.substr(start, i_ - start));
  double v = std::strtod(lexeme.c_str(), nullptr);
  // strtod() returns infinity for values such as 1e400. Values too small are not refused and come
  // out as zero or close to it.
  if (std::isinf(v)) return fail(error("number out of range"));
  return JsonNumber::from_f64(positive ? v : -v);
}

// Reads the unwanted scalar to its end so that the error can name it, as in: invalid type: boolean
// `true`, expected a string. If that scalar is itself malformed, its own error is returned.
// Containers are named from their bracket alone.
JsonError JsonReader::peek_invalid_type(std::string_view expected) {
  // At the end of the input the zero byte matches no case and ends as "expected value".
  const char c = i_ < s_.size() ? s_[i_] : '\0';
  JsonError e;
  switch (c) {
    case 'n':
      ++i_;
      if (auto s = parse_ident("ull"); !s.ok()) return std::move(s).error();
      e = invalid_type("null", expected);
      break;
    case 't':
      ++i_;
      if (auto s = parse_ident("rue"); !s.ok()) return std::move(s).error();
      e = invalid_type("boolean `true`", expected);
      break;
    case 'f':
      ++i_;
      if (auto s = parse_ident("alse"); !s.ok()) return std::move(s).error();
      e = invalid_type("boolean `false`", expected);
      break;
    case '-': {
      ++i_;
      auto n = parse_number(false);
      if (!n.ok()) return std::move(n).error();
      e = invalid_type(unexpected_number(*n), expected);
      break;
    }
    case '"': {
      ++i_;
      auto s = parse_str();
      if (!s.ok()) return std::move(s).error();
      // debug_quote() escapes the text and cuts a long one, which bounds the message.
      e = invalid_type("string " + debug_quote(*s), expected);
      break;
    }
    case '[':
      e = invalid_type("sequence", expected);
      break;
    case '{':
      e = invalid_type("map", expected);
      break;
    default:
      // The digit is not stepped over first, unlike the minus sign: parse_number() wants to see
      // it.
      if (is_digit(c)) {
        auto n = parse_number(true);
        if (!n.ok()) return std::move(n).error();
        e = invalid_type(unexpected_number(*n), expected);
      } else {
        return peek_error(std::string(kExpectedValue));
      }
  }
  // The cursor is now past a scalar, so the position is its last byte.
  return fix_position(std::move(e));
}

// ---- containers ------------------------------------------------------------

JsonResult<bool> JsonReader::has_next_element(bool& first) {
  // On true the cursor is at the element, a needed comma having been taken. On false the bracket
  // is left for end_seq(). `first` must start out true for each array and be passed back
  // unchanged.
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofList)));
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c == ',') {
    ++i_;
    if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
    // Caught here because a caller told "true" would try to read the bracket as an element.
    if (c == ']') return fail(peek_error("trailing comma"));
    return true;
  }
  return fail(peek_error("expected `,` or `]`"));
}

JsonResult<bool> JsonReader::has_next_key(bool& first) {
  // On true the cursor is on the opening quote of the key, which the caller has to step over. The
  // closing brace is left for end_map().
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofObject)));
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c == '"') return true;
    return fail(peek_error("key must be a string"));
  }
  if (c == ',') {
    ++i_;
    if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
    if (c == '"') return true;
    if (c == '}') return fail(peek_error("trailing comma"));
    return fail(peek_error("key must be a string"));
  }
  return fail(peek_error("expected `,` or `}`"));
}

JsonStatus JsonReader::parse_object_colon() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofObject)));
  if (c != ':') return fail(peek_error("expected `:`"));
  ++i_;
  return {};
}

// Also finds surplus elements: visit_seq() stops after the last field, so a third element for two
// fields fails here as trailing characters.
JsonStatus JsonReader::end_seq() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofList)));
  if (c == ']') {
    ++i_;
    return {};
  }
  if (c == ',') {
    ++i_;
    // The look past the comma only picks the message; both outcomes are failures.
    if (skip_ws_peek(&c) && c == ']') return fail(peek_error("trailing comma"));
  }
  return fail(peek_error("trailing characters"));
}

// After a full visit_map() the next byte is the closing brace; the other outcomes arise when the
// visit stopped early.
JsonStatus JsonReader::end_map() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofObject)));
  if (c == '}') {
    ++i_;
    return {};
  }
  if (c == ',') return fail(peek_error("trailing comma"));
  return fail(peek_error("trailing characters"));
}

// Calls read_field with the index of the key in shape.fields and the cursor after the colon; the
// callback has to take exactly one value. Unknown keys are skipped, and fields may come in any
// order.
JsonStatus JsonReader::visit_map(const StructSpec& shape, const FieldFn& read_field) {
  // Records have at most 64 fields.
  std::uint64_t seen = 0;
  size_t next = 0;
  bool first = true;
  for (;;) {
    auto more = has_next_key(first);
    if (!more.ok()) return fail(std::move(more).error());
    if (!*more) break;
    ++i_;  // opening quote of the key
    // The view may lie in scratch_, so it is compared, and copied if a duplicate is reported,
    // before anything else is parsed.
    auto key = parse_str_view();
    if (!key.ok()) return fail(std::move(key).error());
    // Writers put the fields in order: the one after the last is tried first.
    size_t idx = shape.fields.size();
    if (next < shape.fields.size() && shape.fields[next].key == *key) {
      idx = next;
    } else {
      for (size_t k = 0; k < shape.fields.size(); ++k) {
        if (shape.fields[k].key == *key) {
          idx = k;
          break;
        }
      }
    }
    // After field 1 of 3, field 2 is tried first. After an unknown key idx is 3 and next is 4, so
    // the guess is out of range and the next key gets a full search.
    next = idx + 1;
    if (idx == shape.fields.size()) {
      KS_TRY(parse_object_colon());
      KS_TRY(skip_value());
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << idx;
    // Checked before the value is read, so the callback runs at most once per field. The position
    // is added by read_struct().
    if (seen & bit) return fail(JsonError{"duplicate field `" + std::string(*key) + "`"});
    seen |= bit;
    KS_TRY(parse_object_colon());
    KS_TRY(read_field(idx, *this));
  }
  // Only Required fields must have been seen. For the others the callback was not called, so they
  // keep what the caller put there.
  for (size_t k = 0; k < shape.fields.size(); ++k) {
    if (!(seen & (std::uint64_t{1} << k)) && shape.fields[k].presence == FieldPresence::Required) {
      return fail(JsonError{"missing field `" + std::string(shape.fields[k].key) + "`"});
    }
  }
  return {};
}

// Reads a struct written as an array, matching elements to fields by position.
JsonStatus JsonReader::visit_seq(const StructSpec& shape, const FieldFn& read_field) {
  bool first = true;
  // Fields marked ObjectOnly are cut from the tail, since the array form does not carry them. The
  // loop stops at the first field of another kind, so an ObjectOnly field before it still takes up
  // a position.
  size_t n = shape.fields.size();
  while (n > 0 && shape.fields[n - 1].presence == FieldPresence::ObjectOnly) --n;
  for (size_t k = 0; k < n; ++k) {
    auto more = has_next_element(first);
    if (!more.ok()) return fail(std::move(more).error());
    if (*more) {
      KS_TRY(read_field(k, *this));
      continue;
    }
    // The array ended at element k, which is fine if the remaining fields are all Default. With
    // three fields, the first two required, a single element gives: invalid length 1, with 3
    // elements expected.
    for (size_t j = k; j < n; ++j) {
      if (shape.fields[j].presence != FieldPresence::Default) {
        return fail(JsonError{"invalid length " + std::to_string(j) + ", expected struct " +
                              std::string(shape.name) + " with " + std::to_string(n) +
                              (n == 1 ? " element" : " elements")});
      }
    }
    return {};
  }
  return {};
}

JsonStatus JsonReader::read_struct(const StructSpec& shape, const FieldFn& read_field) {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  JsonError err;
  if (c == '[' || c == '{') {
    // Counts down before going deeper, so nesting ends in an error instead of exhausting the call
    // stack.
    if (--remaining_depth_ == 0) return fail(peek_error("recursion limit exceeded"));
    ++i_;
    JsonStatus ret = c == '[' ? visit_seq(shape, read_field) : visit_map(shape, read_field);
    // Given back even if the visit failed, so that sibling values have the same allowance.
    ++remaining_depth_;
    // Runs after a failed visit as well, but then its own error is dropped in favour of the first.
    JsonStatus end = c == '[' ? end_seq() : end_map();
    if (ret.ok() && end.ok()) return {};
    err = !ret.ok() ? std::move(ret).error() : std::move(end).error();
  } else {
    err = peek_invalid_type("struct " + std::string(shape.name));
  }
  // Gives a position to errors from the visit that lack one. For a missing field the closing brace
  // has been taken by now, so the error points at it.
  return fail(fix_position(std::move(err)));
}

// The callback has to take exactly one element each time; the comma or bracket is looked for right
// where it stops. Depth and error order work as in read_struct().
JsonStatus JsonReader::read_seq(const std::function<JsonStatus(JsonReader& r)>& element) {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  JsonError err;
  if (c == '[') {
    if (--remaining_depth_ == 0) return fail(peek_error("recursion limit exceeded"));
    ++i_;
    JsonStatus ret;
    bool first = true;
    for (;;) {
      auto more = has_next_element(first);
      if (!more.ok()) {
        ret = fail(std::move(more).error());
        break;
      }
      if (!*more) break;
      if (auto s = element(*this); !s.ok()) {
        ret = fail(std::move(s).error());
        break;
      }
    }
    ++remaining_depth_;
    JsonStatus end = end_seq();
    if (ret.ok() && end.ok()) return {};
    err = !ret.ok() ? std::move(ret).error() : std::move(end).error();
  } else {
    err = peek_invalid_type("a sequence");
  }
  return fail(fix_position(std::move(err)));
}

// ---- scalars ---------------------------------------------------------------

JsonResult<std::string> JsonReader::read_string() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  if (c == '"') {
    ++i_;
    return parse_str();
  }
  return fail(peek_invalid_type("a string"));
}

JsonResult<bool> JsonReader::read_bool() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  if (c == 't' || c == 'f') {
    ++i_;
    KS_TRY(parse_ident(c == 't' ? "rue" : "alse"));
    // c still holds the first letter, which decides the value once the rest has matched.
    return c == 't';
  }
  return fail(peek_invalid_type("a boolean"));
}

// A minus sign is accepted at first so that the error can show the number: -5 is an invalid value,
// 1.5 an invalid type. 1e2 is refused too, as any exponent makes the number F64.
JsonResult<std::uint64_t> JsonReader::read_u64() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  if (c != '-' && !is_digit(c)) return fail(peek_invalid_type("u64"));
  if (c == '-') ++i_;
  auto n = parse_number(c != '-');
  if (!n.ok()) return fail(std::move(n).error());
  switch (n->kind) {
    case JsonNumber::Kind::U64:
      return n->u;
    case JsonNumber::Kind::I64:
      return fail(fix_position(invalid_value(unexpected_number(*n), "u64")));
    case JsonNumber::Kind::F64:
      break;
  }
  return fail(fix_position(invalid_type(unexpected_number(*n), "u64")));
}

JsonResult<std::uint32_t> JsonReader::read_u32() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  if (c != '-' && !is_digit(c)) return fail(peek_invalid_type("u32"));
  if (c == '-') ++i_;
  auto n = parse_number(c != '-');
  if (!n.ok()) return fail(std::move(n).error());
  switch (n->kind) {
    case JsonNumber::Kind::U64:
      // The number is read in 64 bits and then checked, so 4294967296 is reported with its value
      // instead of wrapping to 0.
      if (n->u > UINT32_MAX) return fail(fix_position(invalid_value(unexpected_number(*n), "u32")));
      return static_cast<std::uint32_t>(n->u);
    case JsonNumber::Kind::I64:
      return fail(fix_position(invalid_value(unexpected_number(*n), "u32")));
    case JsonNumber::Kind::F64:
      break;
  }
  return fail(fix_position(invalid_type(unexpected_number(*n), "u32")));
}

JsonResult<std::vector<std::string>> JsonReader::read_string_list() {
  // Filled by the callback and returned only on success; a failure part way drops what was
  // gathered.
  std::vector<std::string> out;
  KS_TRY(read_seq([&](JsonReader& r) -> JsonStatus {
    auto s = r.read_string();
    if (!s.ok()) return fail(std::move(s).error());
    out.push_back(std::move(s).value());
    return {};
  }));
  return out;
}

JsonResult<std::vector<std::uint64_t>> JsonReader::read_u64_list() {
  std::vector<std::uint64_t> out;
  KS_TRY(read_seq([&](JsonReader& r) -> JsonStatus {
    auto v = r.read_u64();
    if (!v.ok()) return fail(std::move(v).error());
    out.push_back(*v);
    return {};
  }));
  return out;
}

// If there is no null, only whitespace has been taken and the value can still be read. The end of
// the input also gives false, leaving the error to the next read.
JsonResult<bool> JsonReader::read_null_if_present() {
  char c;
  if (skip_ws_peek(&c) && c == 'n') {
    ++i_;
    KS_TRY(parse_ident("ull"));
    return true;
  }
  return false;
}

// Words the list by its length: `a`, then `a` or `b`, and from three names on: one of `a`, `b`,
// `c`.
std::string JsonReader::expected_names(std::span<const std::string_view> names) {
  auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return q(names[0]);
  if (names.size() == 2) return q(names[0]) + " or " + q(names[1]);
  std::string out = "one of ";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += q(names[k]);
  }
  return out;
}

// Accepts the name as a string or as an object with that single key and the value null, and
// returns its index in `names`. The order of `names` is thus the caller's mapping.
JsonResult<size_t> JsonReader::read_enum(std::span<const std::string_view> names) {
  // The name itself: a string, matched exactly.
  auto identifier = [&]() -> JsonResult<size_t> {
    char c;
    if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
    if (c != '"') return fail(peek_invalid_type("variant identifier"));
    ++i_;
    auto s = parse_str();
    if (!s.ok()) return fail(std::move(s).error());
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == *s) return k;
    return fail(fix_position(
        JsonError{"unknown variant `" + short_text(*s) + "`, expected " + expected_names(names)}));
  };
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  if (c == '"') return identifier();
  if (c != '{') return fail(peek_error(std::string(kExpectedValue)));
  if (--remaining_depth_ == 0) return fail(peek_error("recursion limit exceeded"));
  ++i_;
  auto idx = identifier();
  if (!idx.ok()) return idx;
  KS_TRY(parse_object_colon());
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  // In the object form the name may carry no data, so null is the one value allowed.
  if (c != 'n') return fail(peek_invalid_type("unit"));
  ++i_;
  KS_TRY(parse_ident("ull"));
  ++remaining_depth_;
  if (!skip_ws_peek(&c)) return fail(error(std::string(kEofObject)));
  if (c != '}') return fail(error(std::string(kExpectedValue)));
  ++i_;
  return idx;
}

// ---- generic values --------------------------------------------------------

JsonResult<JsonValue> JsonReader::read_value() {
  // The position is added once at the outermost level; the recursion below passes errors up as
  // they are.
  auto v = read_value_at_depth();
  if (!v.ok()) return fail(fix_position(std::move(v).error()));
  return v;
}

JsonResult<JsonValue> JsonReader::read_value_at_depth() {
  char c;
  if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
  switch (c) {
    case 'n':
      ++i_;
      KS_TRY(parse_ident("ull"));
      return JsonValue(nullptr);
    case 't':
      ++i_;
      KS_TRY(parse_ident("rue"));
      return JsonValue(true);
    case 'f':
      ++i_;
      KS_TRY(parse_ident("alse"));
      return JsonValue(false);
    case '-': {
      ++i_;
      auto n = parse_number(false);
      if (!n.ok()) return fail(std::move(n).error());
      return JsonValue(*n);
    }
    case '"': {
      ++i_;
      auto s = parse_str();
      if (!s.ok()) return fail(std::move(s).error());
      return JsonValue(std::move(s).value());
    }
    case '[': {
      // This method calls itself for nested values, so the allowance bounds the call stack.
      if (--remaining_depth_ == 0) return fail(peek_error("recursion limit exceeded"));
      ++i_;
      JsonValue::Array arr;
      JsonStatus ret;
      bool first = true;
      for (;;) {
        auto more = has_next_element(first);
        if (!more.ok()) {
          ret = fail(std::move(more).error());
          break;
        }
        if (!*more) break;
        auto v = read_value_at_depth();
        if (!v.ok()) {
          ret = fail(std::move(v).error());
          break;
        }
        arr.push_back(std::move(v).value());
      }
      ++remaining_depth_;
      JsonStatus end = end_seq();
      // The error from inside the array comes first; the one from end_seq() is usually just a
      // result of it.
      if (!ret.ok()) return fail(std::move(ret).error());
      if (!end.ok()) return fail(std::move(end).error());
      return JsonValue(std::move(arr));
    }
    case '{': {
      if (--remaining_depth_ == 0) return fail(peek_error("recursion limit exceeded"));
      ++i_;
      JsonValue obj = JsonValue(JsonValue::Object{});
      JsonStatus ret;
      bool first = true;
      for (;;) {
        auto more = has_next_key(first);
        if (!more.ok()) {
          ret = fail(std::move(more).error());
          break;
        }
        if (!*more) break;
        ++i_;
        // The key is copied, since reading the value may overwrite scratch_.
        auto key = parse_str();
        if (!key.ok()) {
          ret = fail(std::move(key).error());
          break;
        }
        if (auto s = parse_object_colon(); !s.ok()) {
          ret = std::move(s);
          break;
        }
        auto v = read_value_at_depth();
        if (!v.ok()) {
          ret = fail(std::move(v).error());
          break;
        }
        // set() lets the last of several equal keys win: {"a":1,"a":2} becomes an object with a
        // single "a" of 2.
        obj.set(std::move(key).value(), std::move(v).value());
      }
      ++remaining_depth_;
      JsonStatus end = end_map();
      if (!ret.ok()) return fail(std::move(ret).error());
      if (!end.ok()) return fail(std::move(end).error());
      return obj;
    }
    default:
      if (is_digit(c)) {
        auto n = parse_number(true);
        if (!n.ok()) return fail(std::move(n).error());
        return JsonValue(*n);
      }
      return fail(peek_error(std::string(kExpectedValue)));
  }
}

// The outer loop takes a scalar or opens a container; the inner one closes finished containers and
// moves to the next value. In [1,{}] the bracket is pushed, 1 is taken, the comma leads to the
// brace, which is pushed, and both closers are then popped in turn.
JsonStatus JsonReader::skip_value() {
  // Open containers, innermost last. Values of unknown keys may nest without
  // bound; this loop keeps them off the call stack.
  std::string enclosing;
  for (;;) {
    char c;
    if (!skip_ws_peek(&c)) return fail(peek_error(std::string(kEofValue)));
    bool opened = false;
    switch (c) {
      case 'n':
        ++i_;
        KS_TRY(parse_ident("ull"));
        break;
      case 't':
        ++i_;
        KS_TRY(parse_ident("rue"));
        break;
      case 'f':
        ++i_;
        KS_TRY(parse_ident("alse"));
        break;
      case '-': {
        ++i_;
        auto n = parse_number(false);
        if (!n.ok()) return fail(std::move(n).error());
        break;
      }
      case '"':
        ++i_;
        KS_TRY(ignore_str());
        break;
      case '[':
      case '{':
        ++i_;
        // The opening bracket itself is the record, telling later which closer and which
        // separators are valid.
        enclosing.push_back(c);
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          auto n = parse_number(true);
          if (!n.ok()) return fail(std::move(n).error());
          break;
        }
        return fail(peek_error(std::string(kExpectedValue)));
    }
    // After a container opens: an immediate close, or its first element/key.
    // After a scalar or a close: a comma and the next element/key, or a close.
    bool after_value = !opened;
    for (;;) {
      // No container is open, so the value just finished was the one to skip.
      if (enclosing.empty()) return {};
      const char frame = enclosing.back();
      char d;
      if (!skip_ws_peek(&d)) {
        return fail(peek_error(std::string(frame == '[' ? kEofList : kEofObject)));
      }
      if ((frame == '[' && d == ']') || (frame == '{' && d == '}')) {
        ++i_;
        enclosing.pop_back();
        // A closed container is a finished value of the one around it, so a comma or another
        // closer has to follow.
        after_value = true;
        continue;
      }
      if (after_value) {
        if (d != ',') {
          return fail(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        ++i_;
        if (!skip_ws_peek(&d)) return fail(peek_error(std::string(kEofValue)));
        if ((frame == '[' && d == ']') || (frame == '{' && d == '}')) {
          return fail(peek_error("trailing comma"));
        }
      }
      // The key and its colon are taken here, so the outer loop meets only values.
      if (frame == '{') {
        if (d != '"') return fail(peek_error("key must be a string"));
        ++i_;
        KS_TRY(ignore_str());
        KS_TRY(parse_object_colon());
      }
      break;
    }
  }
}

// Whitespace may follow a finished document and nothing else. Without this call, text after the
// first value would go unnoticed.
JsonStatus JsonReader::end() {
  char c;
  if (skip_ws_peek(&c)) return fail(peek_error("trailing characters"));
  return {};
}

namespace {
// Null empties the optional; a failed read leaves it as it was. An absent key never gets this far,
// because visit_map() calls back only for keys it finds.
template <class T, class F>
JsonStatus read_opt(JsonReader& r, std::optional<T>& out, F read) {
  auto is_null = r.read_null_if_present();
  if (!is_null.ok()) return fail(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  auto v = read();
  if (!v.ok()) return fail(std::move(v).error());
  out = std::move(v).value();
  return {};
}
}  // namespace

JsonStatus read_opt_string(JsonReader& r, std::optional<std::string>& out) {
  return read_opt(r, out, [&] { return r.read_string(); });
}
JsonStatus read_opt_u32(JsonReader& r, std::optional<std::uint32_t>& out) {
  return read_opt(r, out, [&] { return r.read_u32(); });
}
JsonStatus read_opt_u64(JsonReader& r, std::optional<std::uint64_t>& out) {
  return read_opt(r, out, [&] { return r.read_u64(); });
}
JsonStatus read_opt_bool(JsonReader& r, std::optional<bool>& out) {
  return read_opt(r, out, [&] { return r.read_bool(); });
}

JsonResult<JsonValue> parse_json_value(std::string_view text) {
  JsonReader r(text);
  auto v = r.read_value();
  if (!v.ok()) return v;
  KS_TRY(r.end());
  return v;
}

// ---- writing ---------------------------------------------------------------

void append_json_string(std::string& out, std::string_view s) {
  // Bytes that need no escape are gathered and copied as one run. In a"b the quote at index 1
  // writes out "a" and its escape, and the new run starts at 2. Bytes from 0x80 up are copied
  // unchanged.
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t run = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const char* esc = nullptr;
    // Declared outside the switch because esc may point to it after the switch ends.
    char u[7];
    switch (c) {
      case '"':
        esc = "\\\"";
        break;
      case '\\':
        esc = "\\\\";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\r':
        esc = "\\r";
        break;
      default:
        if (c < 0x20) {
          u[0] = '\\';
          u[1] = 'u';
          u[2] = '0';
          u[3] = '0';
          u[4] = hex[c >> 4];
          u[5] = hex[c & 15];
          u[6] = '\0';
          esc = u;
        }
    }
    if (!esc) continue;
    out.append(s.substr(run, k - run));
    out += esc;
    run = k + 1;
  }
  // Writes the run after the last escape, or the whole text if there was none.
  out.append(s.substr(run));
  out += '"';
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  // Two spaces for each open container, so push and pop must come at the right moment around this
  // call.
  out_.append(2 * stack_.size(), ' ');
}

// Has to run once before each value. Behind a key there is nothing to add, and at the top level
// neither comma nor indentation is due; otherwise this is an array element, which needs a comma
// unless it is the first.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& lvl = stack_.back();
  if (lvl.count > 0) out_ += ',';
  if (pretty_) newline_indent();
  ++lvl.count;
}

// Needs an open object. It writes the comma and indentation for the whole member, and after_key_
// keeps before_value() from doing so again.
void JsonWriter::key(std::string_view k) {
  Level& lvl = stack_.back();
  if (lvl.count > 0) out_ += ',';
  if (pretty_) newline_indent();
  ++lvl.count;
  append_json_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::begin_object() {
  // Comes before the push, so the comma and the count go to the enclosing container and not to the
  // new one.
  before_value();
  out_ += '{';
  stack_.push_back({true, 0});
}

void JsonWriter::end_object() {
  // Copied because the pop destroys it. The pop comes before the indentation, so the closing brace
  // lines up with the parent's level.
  const Level lvl = stack_.back();
  stack_.pop_back();
  // An empty container stays on one line as {} even in the pretty style.
  if (pretty_ && lvl.count > 0) newline_indent();
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, 0});
}

void JsonWriter::end_array() {
  const Level lvl = stack_.back();
  stack_.pop_back();
  if (pretty_ && lvl.count > 0) newline_indent();
  out_ += ']';
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::u64(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

// Writes null for a missing value, so a key already written is never left without one.
void JsonWriter::opt_string(const std::optional<std::string>& s) {
  if (s) {
    string(*s);
  } else {
    null();
  }
}

void JsonWriter::opt_u64(const std::optional<std::uint64_t>& v) {
  if (v) {
    u64(*v);
  } else {
    null();
  }
}

void JsonWriter::opt_u32(const std::optional<std::uint32_t>& v) {
  if (v) {
    u64(*v);
  } else {
    null();
  }
}

void JsonWriter::opt_bool(const std::optional<bool>& v) {
  if (v) {
    boolean(*v);
  } else {
    null();
  }
}

void JsonWriter::string_list(const std::vector<std::string>& v) {
  begin_array();
  for (const auto& s : v) string(s);
  end_array();
}

void JsonWriter::u64_list(const std::vector<std::uint64_t>& v) {
  begin_array();
  for (auto x : v) u64(x);
  end_array();
}

void JsonWriter::value(const JsonValue& v) {
  if (v.is_null()) {
    null();
  } else if (v.is_bool()) {
    boolean(v.as_bool());
  } else if (v.is_number()) {
    const JsonNumber& n = v.as_number();
    // The number cases write straight to out_, so the separator is handled here; the other
    // branches leave it to the methods they call.
    before_value();
    switch (n.kind) {
      case JsonNumber::Kind::U64:
        out_ += std::to_string(n.u);
        break;
      case JsonNumber::Kind::I64:
        out_ += std::to_string(n.i);
        break;
      case JsonNumber::Kind::F64:
        // JSON has no form for infinity or NaN, so both are written as null and cannot be read
        // back as numbers.
        out_ += std::isfinite(n.f) ? float_display_text(n.f) : "null";
        break;
    }
  } else if (v.is_string()) {
    string(v.as_string());
  } else if (v.is_array()) {
    begin_array();
    // Recurses once per nesting level, so the depth of the tree sets the stack use.
    for (const auto& e : v.as_array()) value(e);
    end_array();
  } else {
    // The other types have been ruled out, so the value is an object; its members are written in
    // stored order.
    begin_object();
    for (const auto& [k, e] : v.as_object()) {
      key(k);
      value(e);
    }
    end_object();
  }
}

std::string write_json(const JsonValue& v, JsonWriter::Style style) {
  JsonWriter w(style);
  w.value(v);
  return w.take();
}

}  // namespace kestrove
