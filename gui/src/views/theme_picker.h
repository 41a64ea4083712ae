#pragma once
// The settings page's "Theme" section: one card for each built-in theme the
// theme file defines, with a miniature of the window in that theme's colours
// and its name, mode and description. Activating a card applies its theme at
// once and ends following the system's light or dark mode.

#include <string_view>
#include <vector>

#include "theme/themes_file.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kCurrentThemeHover = "Currently in use.";
inline constexpr std::string_view kSwitchThemeHover =
    "Switch to this theme. Applies immediately, everywhere.";

// The built-in ids the file defines, in the fixed order. Other ids in the
// file are not offered.
std::vector<std::string_view> offered_theme_ids(const ThemesFile& file);

// Draws the section into a column `width` wide at the cursor; an activated
// card switches the theme (saving the settings) before it returns.
void theme_picker(App& app, float width);

}  // namespace kestrove::gui
