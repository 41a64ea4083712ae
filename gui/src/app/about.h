#pragma once
// The About window's body and the "Close" footer of the About and Help
// windows.

#include "theme/palette.h"

namespace kestrove::gui {

class Texture;
class FooterRow;

// The About body, each item centred: the logo (when loaded), the version, the
// tagline, a rule, the alpha-build notice and the privacy statement.
void show_about_body(const Texture* logo, const Palette& p);

// One secondary "Close" button in the footer row; a click clears `open` and
// closes the window. Enter does nothing here.
void show_close_footer(FooterRow& row, const Palette& p, bool& open);

}  // namespace kestrove::gui
