#pragma once
// The About window's body and the "Close" footer of the About and Help windows.

#include "app/app.h"
#include "theme/palette.h"

namespace kestrove::gui {

void show_about_body(const Texture* logo, const Palette& p);
// A secondary "Close" button that clears `*open` when clicked.
void show_close_footer(const Palette& p, bool* open);

}  // namespace kestrove::gui
