#pragma once
// The toolkit's own look: spacing and scroll bars, and the palette mapped onto
// its colours. The program's own widgets draw with the palette directly.

#include <imgui.h>

#include "theme/palette.h"

namespace kestrove::gui {

// A palette colour (premultiplied) as the toolkit's straight-alpha colour.
ImU32 im_color(Color c);
ImVec4 im_color_vec(Color c);

// Spacing, padding, scroll bars and square corners. Runs once at start-up and
// leaves the colours alone.
void install_text_styles(ImGuiStyle& style);

// Replaces every colour of the style: the toolkit's light or dark colours as
// the base, then the palette's. Nothing of an earlier palette survives.
void apply_palette(ImGuiStyle& style, const Palette& p);

}  // namespace kestrove::gui
