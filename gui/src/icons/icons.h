#pragma once
// The vector icon set: thirteen one-colour drawings on a 24 × 24 grid, scaled
// to any square, and the small widgets built on them.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "theme/palette.h"
#include "theme/ui.h"

namespace kestrove::gui {

enum class IconKind : std::uint8_t {
  Key = 0,
  Help = 1,
  Plus = 2,
  Warning = 3,
  ShieldCheck = 4,
  ChevronRight = 5,
  Link = 6,  // drawn as a floppy disk
  Package = 7,
  Check = 8,
  Spinner = 9,
  Pencil = 10,
  Gear = 11,
  Dashboard = 12,
};

// The byte that stands for "no icon" where an icon is optional.
inline constexpr std::uint8_t kNoIcon = 255;

std::string_view icon_name(IconKind kind);

// Stroke width for an icon `w` points wide: two grid units, at least 1 point.
float icon_stroke(float w);

// Paints the icon into the rectangle [min, max] with the draw list given.
// The spinner reads the toolkit's time and asks for another frame.
void paint_icon(ImDrawList* dl, IconKind kind, ImVec2 min, ImVec2 max, Color color);

// A square of `size` points that only senses hovering.
Response icon_label(IconKind kind, float size, Color color);
// A clickable square drawn in `hover_color` while hovered.
Response icon_button(std::string_view id, Color hover_color, IconKind kind, float size,
                     Color color);
// A 32-point clickable tile: accent × 0.14 behind an accent icon when
// highlighted, else no background and the icon in ink × 0.55.
Response tile_icon_button(std::string_view id, const Palette& p, IconKind kind, bool highlighted);

}  // namespace kestrove::gui
