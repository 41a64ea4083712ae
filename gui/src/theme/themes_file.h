#pragma once
// The theme file `themes.toml`: a set of colour themes under ids, the opacity
// factors every theme shares, the fallback theme and the themes standing for
// the system's light and dark modes.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestrove::gui {

// The opacity factors shared by every theme; each applies to `ink` unless
// noted. Values are kept as read: no clamping to 0..1.
struct AlphaDef {
  float divider = 0;
  float hairline = 0;
  float row_hover = 0;
  float btn_hover = 0;
  float btn_active = 0;
  float text_2 = 0;
  float text_3 = 0;
  float label = 0;
  float faint = 0;
  float divider_light = 0;  // replaces `divider` on light themes
};

// One theme. Colours are kept as the texts the file holds; they are read
// into colours only when a theme is resolved.
struct ThemeDef {
  std::string name;
  std::string mode;  // only the exact text "light" makes a light theme
  std::string description;
  std::string desk;  // required by the file, used nowhere
  std::string ground;
  std::string titlebar;
  std::string header;
  std::string sidebar;
  std::string surface;
  std::string actionbar;
  std::string input;
  std::string ink;
  std::string accent;
  std::string accent_hover;
  std::string accent_press;
  std::string on_accent;
  std::string warn;
  std::string scrim;
  float scrim_alpha = 0;
};

struct ThemesFile {
  std::string default_theme;   // key `default`
  bool follow_system = false;  // read, has no effect
  std::string system_light;
  std::string system_dark;
  AlphaDef alpha;
  std::map<std::string, ThemeDef> themes;  // ordered by the ids' bytes
};

// Why a theme file could not be read. Line and column are 1-based and 0 when
// the fault has no single place in the text.
struct ThemesFileError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Reads a whole theme file. Any fault fails the whole read: nothing of a bad
// file is used.
Result<ThemesFile, ThemesFileError> parse_themes_file(std::string_view text);

// The built-in theme text, byte for byte as it is written out for the user.
std::string_view builtin_themes_text();

// The built-in themes, parsed once. The built-in text always parses; if it
// ever did not, the program stops with "bundled themes.toml must always parse".
const ThemesFile& builtin_themes();

// The six built-in theme ids, in the order they are offered and tried.
inline constexpr std::string_view kBuiltinThemeIds[] = {"tape-room", "studio-white", "console",
                                                        "midnight",  "patch-bay",    "acetate"};

}  // namespace kestrove::gui
