#pragma once
// Flat, square-cornered buttons, labels and cards in the palette's colours.
// Pages and dialogs use these for their actions instead of the toolkit's own.

#include <optional>
#include <string>
#include <string_view>

#include "icons/icons.h"
#include "theme/palette.h"
#include "theme/ui.h"

namespace kestrove::gui {

struct Stroke {
  float width = 1;
  Color color;
};

struct ButtonLook {
  std::optional<IconKind> icon;
  Color text_color;
  Color fill{0, 0, 0, 0};
  Color hover_fill{0, 0, 0, 0};
  Color pressed_fill{0, 0, 0, 0};
  bool outlined = false;
  Stroke outline;
  bool full_width = false;
  // At least this wide, the text centred when the button is wider than it:
  // a button whose text changes keeps its size by naming its widest text.
  float min_width = 0;
  // A press starts a job that appends to a ledger or creates something: it
  // counts once (take_single_press); a refused press reports no click.
  bool counts_once = false;
};

// The one button: text in Archivo ExtraBold 15 with an optional icon, 14
// points either side, at least 35 tall. `text` is shown as is (never used as
// a format); `id` defaults to the text and must be unique in its window.
// Disabled, its fill, outline, text and icon all fade alike, by the toolkit's
// disabled alpha.
Response themed_button(std::string_view text, const ButtonLook& look, std::string_view id = {});
// The size themed_button allocates for a text (not full width).
ImVec2 themed_button_size(std::string_view text, bool with_icon);

Response secondary_button(const Palette& p, std::string_view text, std::string_view id = {});
Response danger_button(const Palette& p, std::string_view text, std::string_view id = {});

// Upper-case section label with 1.4 points between letters; ExtraBold when
// the colour is exactly the palette's accent or warn, else Regular.
Response caps_label(const Palette& p, std::string_view text, Color color, float size);

// A full-width, 58-point card with a title and a subtitle; true when clicked.
// Disabled, all of it fades by the toolkit's disabled alpha.
bool choice_card(const Palette& p, bool selected, std::string_view title, std::string_view subtitle,
                 std::string_view id = {});

}  // namespace kestrove::gui
