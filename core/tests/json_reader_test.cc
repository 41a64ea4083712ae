// Fault texts and positions of the JSON reader, read through real records.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/json.h"
#include "core/ledger_entry.h"
#include "core/manifest.h"
#include "core/registry.h"

namespace kestrove {
namespace {

// One row of the fault table. `name` only labels a failed comparison, `text` is what the reader
// gets, and `expected` is the complete message with its position, because rows are compared for
// equality and not by prefix.
struct FaultCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Folds both outcomes into one string. No expected message equals "<accepted>", so a text that is
// wrongly read fails its row with a readable difference, and `error()` is touched only when there
// is one.
std::string registry_fault(const std::string& text) {
  auto r = parse_registry(text);
  return r.ok() ? "<accepted>" : r.error().message();
}

std::string manifest_fault(const std::string& text) {
  auto r = parse_work_manifest(text);
  return r.ok() ? "<accepted>" : r.error().message();
}

// The member `work_id` is left out on purpose. The closing brace is the ninth line and has no
// newline after it, so adding or removing a line here shifts the position that the test below
// expects.
const char* kManifestWithoutWorkId =
    "{\n"
    "  \"schema_version\": \"0.2\",\n"
    "  \"title\": null,\n"
    "  \"created_at\": \"2025-03-01T14:02:11+01:00\",\n"
    "  \"contributors\": [],\n"
    "  \"unknown\": {\"nested\": [1, 2, {\"x\": null}]},\n"
    "  \"current_head_hash\": null,\n"
    "  \"current_sequence\": 0\n"
    "}";

TEST(JsonReaderFaults, RecordFaultsCarryTextAndPosition) {
  // The position depends on when a fault is noticed. A repeated key is refused at its own closing
  // quote: one brace, 16 bytes of key, a colon, 5 bytes of value, a comma and 16 bytes of key make
  // column 40. A missing field shows only at the closing brace, column 24. A wrong type is placed
  // at the last byte of the value, so `null` in columns 19 to 22 reports 22. The array rows show
  // that a record may also be given as a list of its fields in order.
  const FaultCase cases[] = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", " \n\t", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"trailing characters", R"({"schema_version":"0.1","projects":[]} x)",
       "trailing characters at line 1 column 40"},
      {"duplicate field", R"({"schema_version":"0.1","schema_version":"0.1","projects":[]})",
       "duplicate field `schema_version` at line 1 column 40"},
      {"missing field", R"({"schema_version":"0.1"})",
       "missing field `projects` at line 1 column 24"},
      {"short array", R"(["0.1"])",
       "invalid length 1, expected struct Registry with 2 elements at line 1 column 7"},
      {"long array", R"(["0.1",[],3])", "trailing characters at line 1 column 11"},
      {"array with trailing comma", R"(["0.1",[],])", "trailing comma at line 1 column 11"},
      {"object with trailing comma", R"({"schema_version":"0.1","projects":[],})",
       "trailing comma at line 1 column 39"},
      {"missing colon", R"({"schema_version" "0.1"})", "expected `:` at line 1 column 19"},
      {"end inside object", R"({"schema_version":"0.1")",
       "EOF while parsing an object at line 1 column 23"},
      {"end inside list", R"({"schema_version":"0.1","projects":[)",
       "EOF while parsing a list at line 1 column 36"},
      {"end inside string", R"({"schema_version":"0.)",
       "EOF while parsing a string at line 1 column 21"},
      {"key not a string", R"({schema_version:1})", "key must be a string at line 1 column 2"},
      {"number where a record goes", "5",
       "invalid type: integer `5`, expected struct Registry at line 1 column 1"},
      {"string where a record goes", R"("x\ty")",
       "invalid type: string \"x\\ty\", expected struct Registry at line 1 column 6"},
      {"null where a text goes", R"({"schema_version":null,"projects":[]})",
       "invalid type: null, expected a string at line 1 column 22"},
      {"null where a list goes", R"({"schema_version":"0.1","projects":null})",
       "invalid type: null, expected a sequence at line 1 column 39"},
      {"bare word", R"({"schema_version":nul})", "expected ident at line 1 column 22"},
      {"bad escape", R"({"schema_version":"\q"})", "invalid escape at line 1 column 21"},
      {"control character", "{\"schema_version\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
      {"short hex escape", R"({"schema_version":"\u12"})",
       "unexpected end of hex escape at line 1 column 23"},
      {"lone surrogate", R"({"schema_version":"\ud800x"})",
       "lone leading surrogate in hex escape at line 1 column 26"},
      {"missing field after a multi-line record", "{\n  \"projects\": []\n}",
       "missing field `schema_version` at line 3 column 1"},
      {"value fault on a later line", "{\n  \"schema_version\": x\n}",
       "expected value at line 2 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_fault(c.text), c.expected) << c.name;

  // The missing field is placed just after the closing brace, which stands
  // first on its line; the unknown member with nested values is skipped.
  EXPECT_EQ(manifest_fault(kManifestWithoutWorkId), "missing field `work_id` at line 9 column 1");
}

// Bare numbers are read without a record around them, so the column is an offset into the number
// itself. An integer that fits the reader's wider range but not the target is an "invalid value",
// while a fraction, an exponent or a number past the 64-bit maximum counts as floating point and
// is an "invalid type". That is why 4294967296 and 18446744073709551616 fail with different words.
TEST(JsonReaderFaults, IntegerRanges) {
  struct Case {
    const char* text;
    // Chooses the call: true reads with `read_u32`, false with `read_u64`. "-1" appears under both
    // because the message names the target type.
    bool u32;
    // An accepted value is written between angle brackets, which keeps it apart from every fault
    // text in the table.
    std::string expected;
  };
  const Case cases[] = {
      {"18446744073709551615", false, "<18446744073709551615>"},
      {"18446744073709551616", false,
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"-1", false, "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"1.5", false, "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {"1e3", false, "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
      {"\"3\"", false, "invalid type: string \"3\", expected u64 at line 1 column 3"},
      {"01", false, "invalid number at line 1 column 2"},
      {"1e999", false, "number out of range at line 1 column 5"},
      {"4294967295", true, "<4294967295>"},
      {"4294967296", true, "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", true, "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"1.0", true, "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
  };
  for (const auto& c : cases) {
    // A fresh reader for each row, so neither position nor state carries over from the row before.
    JsonReader r(c.text);
    std::string got;
    if (c.u32) {
      auto v = r.read_u32();
      got = v.ok() ? "<" + std::to_string(*v) + ">" : v.error().message();
    } else {
      auto v = r.read_u64();
      got = v.ok() ? "<" + std::to_string(*v) + ">" : v.error().message();
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// `read_enum` yields the index of the name in the given list, so reordering a list changes the
// result. A name may stand as a plain string or as the single key of an object whose value is
// null; both forms of "b" give 1.
TEST(JsonReaderFaults, EnumerationNames) {
  // Two lengths, because the wording changes with the count: one name stands alone and two are
  // joined by "or". The ledger entry further down covers the longer "one of" form.
  constexpr std::array<std::string_view, 1> one = {"a"};
  constexpr std::array<std::string_view, 2> two = {"a", "b"};
  auto read = [](std::string_view text, std::span<const std::string_view> names) {
    JsonReader r(text);
    auto v = r.read_enum(names);
    return v.ok() ? "<" + std::to_string(*v) + ">" : v.error().message();
  };
  EXPECT_EQ(read(R"("x")", one), "unknown variant `x`, expected `a` at line 1 column 3");
  EXPECT_EQ(read(R"("x")", two), "unknown variant `x`, expected `a` or `b` at line 1 column 3");
  EXPECT_EQ(read(R"("b")", two), "<1>");
  EXPECT_EQ(read(R"({"b":null})", two), "<1>");
  // The key is already accepted here, so the fault belongs to the value: brace, three bytes of key
  // and colon put the 0 in column 6.
  EXPECT_EQ(read(R"({"b":0})", two), "invalid type: integer `0`, expected unit at line 1 column 6");
  EXPECT_EQ(read("5", two), "expected value at line 1 column 1");
  EXPECT_EQ(read("null", two), "expected value at line 1 column 1");

  // Names are matched with letter case. The other fields are absent too, but the unknown name is
  // reported first because it is noticed while its value is read, at the closing quote in column
  // 33.
  auto entry = deserialize_ledger_entry(R"({"event_type":"Manual_Checkpoint"})");
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().message(),
            "unknown variant `Manual_Checkpoint`, expected one of `session_save`, "
            "`bounce_export`, `manual_checkpoint`, `config_change`, `key_rotation`, "
            "`identity_recovery` at line 1 column 33");
}

TEST(JsonReaderLimits, RecursionLimitCountsOpenContainers) {
  // 127 nested lists read; the 128th opening bracket is refused where it stands.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json_value(ok).ok());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = parse_json_value(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReaderLimits, DeeplyNestedUnknownValueIsSkipped) {
  // Far deeper than any call stack could recurse: skipped without recursion.
  const size_t depth = 1'000'000;
  // The nesting sits under a key that the record does not know, and the known fields follow it.
  // Reading them correctly proves that the skip stopped exactly at the matching bracket. The limit
  // of the test above does not apply to skipped values.
  std::string text = R"({"x":)";
  text.append(depth, '[');
  text += R"({"k":"v"})";
  text.append(depth, ']');
  text += R"(,"schema_version":"0.1","projects":[]})";
  auto reg = parse_registry(text);
  ASSERT_TRUE(reg.ok()) << reg.error().message();
  EXPECT_EQ(reg->schema_version, "0.1");

  // Skipping still checks syntax. Five bytes of `{"x":` and 1000 brackets fill columns 1 to 1005,
  // so the comma that stands where a value must begin is in column 1006.
  std::string broken = R"({"x":)" + std::string(1000, '[') + R"(,"schema_version":"0.1")";
  EXPECT_EQ(registry_fault(broken), "expected value at line 1 column 1006");
}

TEST(JsonReaderValues, StringsUnescape) {
  // The raw literal hands the escapes to the reader untouched. The pair d83d, de00 must join into
  // one code point: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8, not two groups
  // of three.
  auto v = parse_json_value(R"(["\u0041\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"])");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->as_array()[0].as_string(), "A\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t\"\\");
}

TEST(JsonReaderValues, WhiteSpaceAroundTheValue) {
  // White space after the value must not count as trailing characters.
  EXPECT_TRUE(parse_registry(" \r\n\t{\"schema_version\":\"0.1\",\"projects\":[]}\r\n \t").ok());
}

}  // namespace
}  // namespace kestrove
