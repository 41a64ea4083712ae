#pragma once
// The rule under a page's heading.

#include "theme/palette.h"

namespace kestrove::gui {

// A 2-point rule from 26 points in from the left to 26 points short of the
// right edge of the available width, in ink × divider.
void draw_indented_rule(const Palette& p);

}  // namespace kestrove::gui
