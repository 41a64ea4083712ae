#pragma once
// The form pieces the key, storage and evidence dialogs share: field
// captions, single-line text fields and tick boxes in the palette's colours.
// Each notes itself in the item log, so tests can find, read and click it.

#include <string>
#include <string_view>

#include "theme/palette.h"
#include "theme/ui.h"

namespace kestrove::gui {

// A field's caption: caps_label at 11 points in ink × 0.53.
void field_caption(const Palette& p, std::string_view text);

// A single-line text field bound to `text`, `width` points wide (0: the whole
// available width), showing `hint` while empty; no length limit. `id` is a
// fixed text of the program. True when the text changed this frame. The log
// notes it as a "field" with its id and text.
bool text_field(const Palette& p, std::string_view id, std::string& text, std::string_view hint,
                float width = 0);

// A tick box, with `caption` beside it (none when empty). True when it was
// toggled this frame. The log notes it as a "checkbox" (or "checkbox-on"
// while ticked) with its id and caption.
bool tick_box(const Palette& p, std::string_view id, std::string_view caption, bool& value);

// The character count of a UTF-8 text, as Unicode scalar values (a byte that
// is not UTF-8 counts as one).
std::size_t scalar_count(std::string_view text);

}  // namespace kestrove::gui
