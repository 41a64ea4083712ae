#pragma once
// Canonical JSON (RFC 8785, the JSON Canonicalization Scheme): one JSON value
// always gives the same bytes, whatever member order, spacing or escapes the
// text it was read from had.
//
//   * object members are ordered by their unescaped keys compared as UTF-16
//     code units, at every level; list elements keep their order;
//   * texts escape only '"', '\\' and the control characters (\b \f \n \r \t,
//     others as \u00xx in lower case); everything else is written as its
//     UTF-8 bytes;
//   * every number is written as the ECMAScript form of its nearest double;
//     NaN and the infinities are an error ("NaN and Infinity are not valid
//     JSON numbers"), as RFC 8785 requires;
//   * no white space outside texts.
//
// The writer walks a value with a small set of hooks. An object's members are
// collected in a frame of their own and only joined, in key order, when the
// object closes. The hooks that need an open frame refuse to run without one,
// so a caller driving them by hand gets an error value rather than bad output.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kestrove {

class CanonicalJsonWriter {
 public:
  CanonicalJsonWriter() { output_.reserve(128); }

  // Writes any value: objects through begin_object, one
  // write_canonical_object_member per member, and end_object.
  JsonStatus write_canonical_value(const JsonValue& value);

  void write_canonical_null();
  void write_canonical_bool(bool flag);
  // NaN and the infinities have no JSON form: they fail, writing nothing.
  JsonStatus write_canonical_number(const JsonNumber& number);
  JsonStatus write_canonical_f64(double value);
  void write_canonical_string(std::string_view text);
  JsonStatus write_canonical_array(const JsonValue::Array& list);
  // A list written piece by piece: "[", "," between elements, "]".
  void begin_canonical_array() { write_canonical_str_fragment("["); }
  void write_canonical_array_separator() { write_canonical_str_fragment(","); }
  void end_canonical_array() { write_canonical_str_fragment("]"); }

  void begin_object();
  JsonStatus write_canonical_object_member(std::string_view key, const JsonValue& value);
  JsonStatus begin_object_key();
  JsonStatus end_object_key();
  JsonStatus end_object_value();
  JsonStatus end_object();

  // The canonical text written so far at the top level.
  const std::string& output() const { return output_; }
  std::string take_output() { return std::move(output_); }
  // Empties the writer for another value; buffers are kept for reuse.
  void reset();
  // Number of objects opened and not yet closed.
  size_t open_frames() const { return depth_; }

 private:
  // A filed member: offsets into its frame's `store`.
  struct Member {
    std::uint32_t key_at, key_len;      // the escaped, quoted key bytes
    std::uint32_t value_at, value_len;  // the canonical value text
    std::uint32_t text_at, text_len;    // the unescaped key (UTF-8)
  };
  struct ObjectFrame {
    // The key of the member being written.
    std::string key_bytes;
    // Filed members' bytes, followed by the value of the member being
    // written, which starts at `value_start`. Values are written here
    // directly, so a member's value is copied only when its object closes.
    std::string store;
    size_t value_start = 0;
    // Filed members in key order.
    std::vector<Member> members;
    bool writing_value = false;

    std::string_view text(const Member& m) const { return {store.data() + m.text_at, m.text_len}; }
  };

  std::string& target();
  void write_canonical_str_fragment(std::string_view bytes) { target().append(bytes); }

  std::string output_;
  // Frames [0, depth_) are open; the ones above are kept, emptied, for reuse
  // so that walking many objects does not allocate a frame each time.
  std::vector<ObjectFrame> frames_;
  size_t depth_ = 0;
};

// The canonical text of a value.
JsonResult<std::string> canonical_json_text(const JsonValue& value);

// Whether the UTF-16 code units of `a` order before those of `b`, for valid
// UTF-8 texts (first difference decides; a proper prefix comes first).
bool utf16_key_less(std::string_view a, std::string_view b);

}  // namespace kestrove
