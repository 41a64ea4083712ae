// Base64, RFC 3339 times and JSON string escaping.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base64.h"
#include "core/json.h"
#include "core/number_text.h"
#include "core/time.h"

namespace kestrove {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  // The text grows by one byte per pass, from 0 to 69 bytes, covering the three possible
  // remainders modulo 3 and thus no, one and two padding signs.
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
    bytes += static_cast<char>(n * 37 + 11);
  }
  // The bits 11111111 11111110 split into 63, 63 and, after two zero bits are added, 56. That
  // gives "//4" plus one padding sign, and confirms the standard alphabet with "/" for 63.
  EXPECT_EQ(base64_encode(std::string_view("\xff\xfe", 2)), "//4=");
}

TEST(Base64, StrictDecodingFaults) {
  const std::pair<const char*, const char*> cases[] = {
      {"QUJD RA==", "Invalid symbol 32, offset 4."},
      {"QUJDRA=", "Invalid padding"},
      {"QUJDRA", "Invalid padding"},
      {"QUJDR===", "Invalid symbol 61, offset 5."},
      {"QU=DRA==", "Invalid symbol 61, offset 2."},
      {"QUJDRA==\n", "Invalid symbol 10, offset 8."},
      {"QUJDR", "Invalid input length: 5"},
      {"Q", "Invalid input length: 1"},
      {"QUI=", "<ok>"},
      {"QUJ=", "Invalid last symbol 0x4a ('J') at offset 2, decoded as 0b00001001."},
      {"QR==", "Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001."},
      {"", "<ok>"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = base64_decode(text);
    EXPECT_EQ(r.ok() ? std::string("<ok>") : r.error(), expected) << text;
  }
}

// TZ belongs to the whole process, and tzset makes the C library reread it. TearDown puts UTC in
// place so that a zone chosen here does not carry over into later tests.
class TimeZone : public ::testing::Test {
 protected:
  void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(TimeZone, FormatsWithLocalOffsetAndShortestFraction) {
  set("Europe/Berlin");
  // 2025-03-01T13:02:11Z is 14:02:11 in Berlin (winter time).
  const std::int64_t secs = days_from_civil(2025, 3, 1) * 86400 + 13 * 3600 + 2 * 60 + 11;
  EXPECT_EQ(format_local_rfc3339({secs, 0}), "2025-03-01T14:02:11+01:00");
  // Fractions take 0, 3, 6 or 9 digits, the shortest of these that loses nothing: 250000000 ns
  // gives .250, while one extra nanosecond needs all nine.
  EXPECT_EQ(format_local_rfc3339({secs, 250'000'000}), "2025-03-01T14:02:11.250+01:00");
  EXPECT_EQ(format_local_rfc3339({secs, 250'500'000}), "2025-03-01T14:02:11.250500+01:00");
  EXPECT_EQ(format_local_rfc3339({secs, 250'500'001}), "2025-03-01T14:02:11.250500001+01:00");
  // 120 days after 1 March is 29 June, when Berlin is on summer time, so 13:02 UTC reads 15:02
  // with +02:00. The offset must come from the formatted instant, not from the current date.
  EXPECT_EQ(format_local_rfc3339({secs + 120 * 86400, 0}), "2025-06-29T15:02:11+02:00");
  set("America/St_Johns");
  EXPECT_EQ(format_local_rfc3339({secs, 0}), "2025-03-01T09:32:11-03:30");
  EXPECT_EQ(format_utc_rfc3339({secs, 1'000}), "2025-03-01T13:02:11.000001+00:00");
}

TEST_F(TimeZone, ParsesWhatItWritesAndOtherOffsets) {
  auto t = parse_rfc3339("2025-03-01T14:02:11.250+01:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->offset_seconds, 3600);
  EXPECT_EQ(t->instant.nanos, 250'000'000u);
  EXPECT_EQ(format_rfc3339(*t), "2025-03-01T14:02:11.250+01:00");
  auto z = parse_rfc3339("2025-03-01t13:02:11.25z");
  ASSERT_TRUE(z.has_value());
  // Lower-case t and z are accepted, and .25 equals .250. Instants compare equal although the
  // offsets differ.
  EXPECT_EQ(z->instant, t->instant);
  // The refused forms are a 29 February in a common year, a missing offset, a point without
  // digits, hour 24, trailing text and plain words.
  for (const char* bad :
       {"2025-02-29T00:00:00Z", "2025-03-01T14:02:11", "2025-03-01T14:02:11.+01:00",
        "2025-03-01T24:00:00Z", "2025-03-01T14:02:11+01:00x", "yesterday"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

TEST(JsonWriting, EscapesAndLayout) {
  std::string out;
  append_json_string(out, "q\" b\\ \b\t\n\f\r \x01\x1f \x7f / \xC3\xA9");
  EXPECT_EQ(out, "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f \x7f / \xC3\xA9\"");

  JsonValue v = *parse_json_value(R"({"a":[],"b":{},"c":[1,{"d":null}],"e":true})");
  EXPECT_EQ(write_json(v, JsonWriter::Style::Compact),
            R"({"a":[],"b":{},"c":[1,{"d":null}],"e":true})");
  EXPECT_EQ(
      write_json(v, JsonWriter::Style::Pretty),
      "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ],\n"
      "  \"e\": true\n}");
}

TEST(NumberText, EcmaScriptAndDisplayForms) {
  // Exponents start at 1e21 and below 1e-6, and negative zero loses its sign. 9007199254740993 is
  // 2^53 + 1, which a double cannot hold, so the literal itself already rounds to 2^53.
  const std::pair<double, const char*> ecma[] = {{1e21, "1e+21"},
                                                 {1e20, "100000000000000000000"},
                                                 {0.000001, "0.000001"},
                                                 {1e-7, "1e-7"},
                                                 {123.456, "123.456"},
                                                 {-0.0, "0"},
                                                 {-1.5, "-1.5"},
                                                 {9007199254740993.0, "9007199254740992"},
                                                 {18446744073709551615.0, "18446744073709552000"},
                                                 {1.5e300, "1.5e+300"}};
  for (const auto& [v, text] : ecma) EXPECT_EQ(ecmascript_number_text(v), text);
  // The display form differs from the one above: whole numbers keep ".0", and a positive exponent
  // has no plus sign.
  EXPECT_EQ(float_display_text(1000.0), "1000.0");
  EXPECT_EQ(float_display_text(1e16), "1e16");
  EXPECT_EQ(float_display_text(0.001), "0.001");
  EXPECT_EQ(float_display_text(1.5e-7), "1.5e-7");
}

}  // namespace
}  // namespace kestrove
