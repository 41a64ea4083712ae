#pragma once
// Settings and appearance: a fixed header and rule, then (in the scroll area)
// the theme picker, the behaviour toggles and a note on what a theme can't
// change. Every change is saved to config.json in the frame it is made.

#include "theme/palette.h"

namespace kestrove::gui {

struct App;

// Each block of the page is a settings row: 26 points of space, then a column
// max(width − 52, 0) wide.
inline constexpr float kSettingsMargin = 26;

void show_settings_header(float width, const Palette& p);
void settings_rule(float width, const Palette& p);
void show_settings_body(float width, App& app, const Palette& p);

// Writes the App's settings to config.json in its settings folder; a failure
// is dropped without a word (the setting stays in effect for this run).
void save_settings(const App& app);

}  // namespace kestrove::gui
