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
// leaves the colours alone. The style's window padding is the 8-point margin
// of the toolkit's popups, menus and tooltips; the program's own windows
// (panels, dialogs) set their margin of 0 when they begin.
void install_text_styles(ImGuiStyle& style);

inline constexpr float kPopupMargin = 8;

// Replaces every colour of the style: the toolkit's light or dark colours as
// the base, then the palette's. Nothing of an earlier palette survives.
void apply_palette(ImGuiStyle& style, const Palette& p);

// The toolkit gives a widget one outline in every state (1 point in
// ink × 0.2). This draws the style's outline of the hovered state (1 point in
// ink × 0.3) or the active one (1.5 points in `accent`: pressed, dragged or
// being edited) over the toolkit widget just added. Text fields and tick
// boxes of the toolkit call it after themselves.
void outline_item_state(const Palette& p);

}  // namespace kestrove::gui
