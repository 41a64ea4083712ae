#pragma once
// The rule under a page's heading.

#include "theme/palette.h"

namespace kestrove::gui {

// A 2-point rule from 26 points in from the left across the rest of the
// available width, in ink × divider.
void draw_indented_rule(const Palette& p);

}  // namespace kestrove::gui
