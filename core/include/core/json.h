#pragma once
// JSON reading and writing for every store file, ledger line and settings file.
//
// The reader is a pull reader: records read their fields straight from the
// text, with no intermediate tree. Its fault texts and positions are part of
// the store's messages ("failed to parse manifest at …: missing field
// `work_id` at line 9 column 1"), so they follow fixed rules:
//   * a record may be a JSON object (keys in any order, unknown keys skipped,
//     a known key twice is "duplicate field", a required key missing is
//     "missing field" placed just after the closing brace) or a JSON array of
//     its values in field order;
//   * positions are " at line L column C", C counting bytes from the start of
//     the line to where the reader stopped;
//   * at most 127 arrays or objects may be open around a value that is read
//     (values of skipped keys are skipped without recursion and not counted).
// The writers produce the pretty form of store files (two-space indentation,
// no final newline) and the compact form of ledger lines.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_error.h"
#include "platform/result.h"

namespace kestrove {

using JsonStatus = Status<JsonError>;
template <class T>
using JsonResult = Result<T, JsonError>;

// A JSON number as the reader found it.
struct JsonNumber {
  enum class Kind { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  static JsonNumber from_u64(std::uint64_t v) { return {Kind::U64, v, 0, 0}; }
  static JsonNumber from_i64(std::int64_t v) { return {Kind::I64, 0, v, 0}; }
  static JsonNumber from_f64(double v) { return {Kind::F64, 0, 0, v}; }
  // The nearest double (ties to even).
  double as_double() const;
  bool operator==(const JsonNumber&) const = default;
};

// A JSON value of any kind. Object members keep their order; a key occurs at
// most once (a later duplicate replaces the earlier value when reading).
class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;

  JsonValue() : v_(nullptr) {}
  JsonValue(std::nullptr_t) : v_(nullptr) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(JsonNumber n) : v_(n) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(Object o) : v_(std::move(o)) {}
  static JsonValue u64(std::uint64_t v) { return JsonValue(JsonNumber::from_u64(v)); }
  static JsonValue f64(double v) { return JsonValue(JsonNumber::from_f64(v)); }

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_number() const { return std::holds_alternative<JsonNumber>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }
  bool as_bool() const { return std::get<bool>(v_); }
  const JsonNumber& as_number() const { return std::get<JsonNumber>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  // The member's value, or nullptr.
  const JsonValue* find(std::string_view key) const;
  // Sets a member, replacing an existing one of the same key.
  void set(std::string key, JsonValue value);
  // Removes a member if present.
  void erase(std::string_view key);

  bool operator==(const JsonValue&) const = default;

 private:
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, Array, Object> v_;
};

// How a record field is treated when reading.
enum class FieldPresence {
  Required,  // must be present in both forms
  Optional,  // absent or null in the object form; needs its element in the array form
  Default,   // may be absent in the object form and left off the end of the array form
  // May be absent in the object form and has no place in the array form,
  // which ends before it: a key added to a record without changing that
  // form. Such fields come after all the others.
  ObjectOnly,
};

struct FieldSpec {
  std::string_view key;
  FieldPresence presence;
};

// A record's shape for the reader. `name` is the record's type name, as in
// "WorkManifest"; the fault texts say "struct WorkManifest".
struct StructSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

class JsonReader {
 public:
  // `text` must be valid UTF-8 (callers check it when reading a file).
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Reads a record in object or array form. `read_field(i)` is called for
  // each field present, with the reader on its value; it must consume the
  // value. Fields not present keep whatever the caller put in them.
  using FieldFn = std::function<JsonStatus(size_t index, JsonReader& r)>;
  JsonStatus read_struct(const StructSpec& shape, const FieldFn& read_field);

  JsonResult<std::string> read_string();
  JsonResult<bool> read_bool();
  JsonResult<std::uint64_t> read_u64();
  JsonResult<std::uint32_t> read_u32();
  // Reads a list, calling `element` once per element.
  JsonStatus read_seq(const std::function<JsonStatus(JsonReader& r)>& element);
  JsonResult<std::vector<std::string>> read_string_list();
  JsonResult<std::vector<std::uint64_t>> read_u64_list();
  // For an optional value: consumes a null and returns true, or returns false
  // with nothing consumed when the next value is not null.
  JsonResult<bool> read_null_if_present();
  // Reads the name of a fixed set: a string holding one of `names`, or an
  // object with one member whose key is a name and whose value is null.
  // Returns the index of the name.
  JsonResult<size_t> read_enum(std::span<const std::string_view> names);
  // Any value, as a tree.
  JsonResult<JsonValue> read_value();
  // Skips any well-formed value without recursion.
  JsonStatus skip_value();
  // After the top value: only white space may follow.
  JsonStatus end();

  // How far into the text the reader has gone: after a fault, no byte beyond
  // the next few (an escape's hex digits at most) was looked at.
  size_t offset() const { return i_; }

  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
  static std::string expected_names(std::span<const std::string_view> names);

 private:
  JsonStatus visit_map(const StructSpec& shape, const FieldFn& read_field);
  JsonStatus visit_seq(const StructSpec& shape, const FieldFn& read_field);
  JsonStatus end_map();
  JsonStatus end_seq();
  JsonResult<bool> has_next_element(bool& first);
  JsonResult<bool> has_next_key(bool& first);
  JsonStatus parse_object_colon();
  JsonResult<char> parse_whitespace_peek(bool& eof);
  bool skip_ws_peek(char* c);
  JsonResult<std::string> parse_str();  // after the opening quote
  // After the opening quote: the unescaped text, viewing the input itself
  // when the string holds no escape, else `scratch_`. Valid until the next
  // call.
  JsonResult<std::string_view> parse_str_view();
  JsonStatus ignore_str();  // after the opening quote
  JsonStatus parse_ident(std::string_view rest);
  JsonResult<JsonNumber> parse_number(bool positive);  // after an optional '-'
  JsonStatus ignore_number();
  JsonError peek_invalid_type(std::string_view expected);
  JsonResult<JsonValue> read_value_at_depth();

  JsonError error(std::string text) const;       // position where the reader stands
  JsonError peek_error(std::string text) const;  // position of the next byte
  JsonError fix_position(JsonError e) const;
  JsonError position_at(std::string text, size_t index) const;

  std::string_view s_;
  std::string scratch_;
  size_t i_ = 0;
  int remaining_depth_ = 128;
};

// Reads a whole text as one value of a record, with `read` reading the value;
// only white space may surround it.
template <class T>
JsonResult<T> parse_json_text(std::string_view text,
                              const std::function<JsonStatus(JsonReader&, T&)>& read) {
  JsonReader r(text);
  T out{};
  if (auto s = read(r, out); !s.ok()) return fail(std::move(s).error());
  if (auto s = r.end(); !s.ok()) return fail(std::move(s).error());
  return out;
}

// Optional values: null (or nothing at all when the caller's field is
// missing) is absent.
JsonStatus read_opt_string(JsonReader& r, std::optional<std::string>& out);
JsonStatus read_opt_u32(JsonReader& r, std::optional<std::uint32_t>& out);
JsonStatus read_opt_u64(JsonReader& r, std::optional<std::uint64_t>& out);
JsonStatus read_opt_bool(JsonReader& r, std::optional<bool>& out);
// Reads into `out` from a Result-returning read.
template <class T>
JsonStatus assign(JsonResult<T> r, T& out) {
  if (!r.ok()) return fail(std::move(r).error());
  out = std::move(r).value();
  return {};
}

// Parses a whole text as a JsonValue.
JsonResult<JsonValue> parse_json_value(std::string_view text);

// Appends a JSON string literal: quotes, backslash escapes for '"' and '\\',
// \b \t \n \f \r, \u00xx for other control characters; everything else as
// its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view s);

// Writes JSON text in the compact form (no white space) or the pretty form
// (two spaces per level, members and elements on lines of their own, empty
// containers as {} and [], no final newline). A record writer takes the writer
// and writes itself at the writer's current indentation, so the same code
// writes a top-level file and a nested member.
class JsonWriter {
 public:
  enum class Style { Compact, Pretty };
  explicit JsonWriter(Style style) : pretty_(style == Style::Pretty) { out_.reserve(128); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void string(std::string_view s);
  void opt_string(const std::optional<std::string>& s);
  void opt_u64(const std::optional<std::uint64_t>& v);
  void opt_u32(const std::optional<std::uint32_t>& v);
  void opt_bool(const std::optional<bool>& v);
  void string_list(const std::vector<std::string>& v);
  void u64_list(const std::vector<std::uint64_t>& v);
  void value(const JsonValue& v);

  // Shorthands for a member.
  void member_string(std::string_view k, std::string_view v) {
    key(k);
    string(v);
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  struct Level {
    bool object;
    size_t count;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> stack_;
  std::string out_;
};

// Writes a value in the writer's style and returns the text.
std::string write_json(const JsonValue& v, JsonWriter::Style style);

}  // namespace kestrove
