#pragma once
// Settings and appearance: heading, rule and the page's body.

#include "theme/palette.h"

namespace kestrove::gui {

struct App;

void show_settings_header(float width, const Palette& p);
void settings_rule(float width, const Palette& p);
void show_settings_body(float width, App& app, const Palette& p);

}  // namespace kestrove::gui
