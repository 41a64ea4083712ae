#include "theme/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestrove::gui {
namespace {

TEST(ParseHexColor, ReadsTheDigitsAsOneNumber) {
  struct Case {
    const char* text;
    Color expected;
  };
  const Color black{0, 0, 0, 255};
  const Case cases[] = {
      {"#ec3013", {236, 48, 19, 255}},
      {"ec3013", {236, 48, 19, 255}},
      {"##ec3013", {236, 48, 19, 255}},
      {"#EC3013", {236, 48, 19, 255}},
      {"#fff", {0, 15, 255, 255}},        // short form is just a small number
      {"#ff000080", {0, 0, 128, 255}},    // the top byte is dropped
      {"#0000ff0000", {255, 0, 0, 255}},  // leading zeros don't count
      {"#00000000000000ff0000", {255, 0, 0, 255}},
      {"#+ff0000", {255, 0, 0, 255}},
      {"#-ff0000", black},
      {"#++ff0000", black},
      {"", black},
      {"#", black},
      {"#+", black},
      {" #ff0000", black},
      {"#ff0000 ", black},
      {"#1ffffffff", black},  // nine significant digits
      {"#ffffffff", {255, 255, 255, 255}},
      {"red", black},
      {"#12g456", black},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hex_color(c.text), c.expected);
  }
}

// Reference values computed outside this code, by a plain SipHash-1-3 written
// in Python (k0 = k1 = 0, message = UTF-8 bytes + 0xFF):
//   def rotl(x, b): return ((x << b) | (x >> (64 - b))) & M
//   v0..v3 = k ^ "somepseudorandomlygeneratedbytes"; one round per 8-byte
//   block, b = (len << 56) | tail, v2 ^= 0xff, three rounds, v0^v1^v2^v3
// and cross-checked with:
//   printf 'Tape Room\xff' > m
//   openssl mac -macopt hexkey:<32 zeros> -macopt c-rounds:1 -macopt d-rounds:3
//     -macopt size:8 -in m SIPHASH
//   (prints the value's bytes little-endian: 9658BD3ED57EDA7E)
TEST(ThemeNameHash, IsSipHash13OfTheNameAndAnFfByte) {
  EXPECT_EQ(theme_name_hash("Tape Room"), 0x7eda7ed53ebd5896u);
  EXPECT_EQ(theme_name_hash("Studio White"), 0xc03aaf5a1822e60bu);
  EXPECT_EQ(theme_name_hash(""), 0x30406ea523c53defu);
  EXPECT_EQ(theme_name_hash("Console"), 0xc658aa0fafe4b90fu);
}

TEST(Tint, FadesEveryChannelWithRounding) {
  const Color white{255, 255, 255, 255};
  EXPECT_EQ(tint(white, 0.11f), (Color{28, 28, 28, 28}));
  EXPECT_EQ(tint(Color{100, 3, 0, 255}, 0.5f), (Color{50, 2, 0, 128}));  // 50.5, 2, 0.5, 128
  EXPECT_EQ(tint(Color{200, 100, 1, 255}, 2.0f), (Color{255, 200, 2, 255}));
  EXPECT_EQ(tint(white, 0.0f), (Color{0, 0, 0, 0}));
  EXPECT_EQ(tint(white, -1.0f), (Color{0, 0, 0, 0}));
  EXPECT_EQ(tint(white, std::numeric_limits<float>::quiet_NaN()), (Color{0, 0, 0, 0}));
  EXPECT_EQ(tint(white, std::numeric_limits<float>::infinity()), white);
}

TEST(ResolveTheme, PicksTheRequestedThemeThenTheFallbacks) {
  const ThemesFile& builtin = builtin_themes();
  const Palette midnight = resolve_theme(builtin, "midnight");
  EXPECT_EQ(midnight.id, theme_name_hash("Midnight"));
  EXPECT_EQ(midnight.ground, (Color{0x0d, 0x10, 0x20, 255}));
  EXPECT_EQ(midnight.accent, (Color{0x8b, 0x7b, 0xff, 255}));
  EXPECT_EQ(midnight.scrim_alpha, 0.72f);
  EXPECT_FALSE(midnight.is_light);
  EXPECT_EQ(midnight.divider, 0.22f);
  EXPECT_EQ(midnight.row_hover, 0.055f);

  const Palette fallback = resolve_theme(builtin, "no-such-theme");
  EXPECT_EQ(fallback.id, theme_name_hash("Tape Room"));
  EXPECT_EQ(fallback.on_accent, (Color{0x0e, 0x0d, 0x0c, 255}));
  // Ids are compared exactly.
  EXPECT_EQ(resolve_theme(builtin, "Midnight").id, theme_name_hash("Tape Room"));
  EXPECT_EQ(resolve_theme(builtin, "midnight ").id, theme_name_hash("Tape Room"));

  const Palette light = resolve_theme(builtin, "studio-white");
  EXPECT_TRUE(light.is_light);
  EXPECT_EQ(light.divider, 0.28f);
  EXPECT_EQ(light.ok, (Color{0x5c, 0xc9, 0x6b, 255}));
  EXPECT_EQ(midnight.ok, light.ok);

  // `default` names a missing theme; the first built-in id present wins.
  ThemesFile file = builtin;
  file.default_theme = "gone";
  file.themes.erase("tape-room");
  file.themes.erase("studio-white");
  EXPECT_EQ(resolve_theme(file, "unknown").id, theme_name_hash("Console"));
}

TEST(ResolveTheme, ReadsModeAndNameExactly) {
  ThemesFile file = builtin_themes();
  ThemeDef copy = file.themes.at("studio-white");
  copy.mode = "Light";
  file.themes["studio-copy"] = copy;
  const Palette p = resolve_theme(file, "studio-copy");
  EXPECT_FALSE(p.is_light);
  EXPECT_EQ(p.divider, 0.22f);  // `divider`, not `divider_light`
  // Two themes with one display name share an identity.
  EXPECT_EQ(p.id, resolve_theme(file, "studio-white").id);
}

TEST(ResolveTheme, FileWithoutUsableThemesStillGivesAPalette) {
  ThemesFile file = builtin_themes();
  file.themes.clear();
  file.alpha.hairline = 0.5f;
  Palette empty = resolve_theme(file, "tape-room");
  EXPECT_EQ(empty.id, theme_name_hash("Tape Room"));
  EXPECT_EQ(empty.hairline, 0.11f);

  ThemesFile other = builtin_themes();
  ThemeDef only = other.themes.at("acetate");
  other.themes.clear();
  other.themes["mine"] = only;
  EXPECT_EQ(resolve_theme(other, "tape-room").id, theme_name_hash("Tape Room"));
  EXPECT_EQ(resolve_theme(other, "mine").id, theme_name_hash("Acetate"));
}

}  // namespace
}  // namespace kestrove::gui
