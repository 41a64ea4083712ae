#pragma once
// Texts kept to one line and painted where the caller says (cut with "…" by
// fit_with_ellipsis when too wide), and the single-line text fields of the
// session page and its dialogs.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/ui.h"

namespace kestrove::gui {

// Text wrapped at `width` (at most the available width).
Response wrapped_label_at(std::string_view text, FontRef f, Color color, float width);

// Paints one line of text at `pos` with the draw list, cut to `max_width`,
// and notes it in the item log as a label with `id`. Returns the rectangle it
// covers and whether it was cut (then `whole` is what hovering it shows).
struct PaintedLine {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  bool cut = false;
};
PaintedLine paint_line(std::string_view id, std::string_view text, FontRef f, Color color,
                       ImVec2 pos, float max_width);

struct TextFieldOptions {
  std::string_view hint;  // a fixed text of the program, shown while empty
  // > 0: that width; < 0: the whole available width; 0: the toolkit's own.
  float width = 0;
  float min_height = 0;  // the field is at least this tall
  std::optional<FontRef> font;
};

// A single-line text field bound to `text`, without a length limit. `id` is
// a fixed text of the program. Returns whether the text changed this frame.
// The item log notes it as a "field" holding the current text.
bool text_field(const Palette& p, std::string_view id, std::string& text,
                const TextFieldOptions& options = {});

}  // namespace kestrove::gui
