#pragma once
// A theme resolved into the colours and opacity factors every view draws
// with, and the colour helpers around it.

#include <cstdint>
#include <string_view>

#include "theme/themes_file.h"

namespace kestrove::gui {

// Four 8-bit channels with red, green and blue premultiplied by alpha.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  bool operator==(const Color&) const = default;
};

struct Palette {
  std::uint64_t id = 0;  // theme_name_hash of the theme's display name
  Color ground;
  Color titlebar;
  Color header;
  Color sidebar;
  Color surface;
  Color actionbar;
  Color input;
  Color ink;
  Color accent;
  Color accent_hover;
  Color accent_press;
  Color on_accent;
  Color warn;
  Color scrim;
  float scrim_alpha = 0;
  float divider = 0;  // `divider_light` on light themes
  float hairline = 0;
  float row_hover = 0;
  float btn_hover = 0;
  float btn_active = 0;
  float text_2 = 0;
  float text_3 = 0;
  float label = 0;
  float faint = 0;
  Color ok{92, 201, 107, 255};  // the same in every theme
  bool is_light = false;
};

// Picks the requested theme, else the file's `default`, else the first
// built-in id the file defines, and builds its palette. A file defining none
// of these resolves through the built-in themes instead, so there is always a
// usable palette.
Palette resolve_theme(const ThemesFile& file, std::string_view id);

// "#rrggbb" into an opaque colour. Every leading "#" is dropped and the rest
// read as one hexadecimal 32-bit number, of which the low 24 bits are used.
// A text that is not such a number gives opaque black.
Color parse_hex_color(std::string_view text);

// SipHash-1-3 with a zero key over the text's bytes followed by 0xFF.
std::uint64_t theme_name_hash(std::string_view name);

// The colour faded to the fraction `f` of its strength: every channel c
// becomes c·f + 0.5, clamped to 0..255 and truncated.
Color tint(Color c, float f);

}  // namespace kestrove::gui
