#pragma once
// The About window: the product, its version and the privacy statement,
// drawn in the dialog shell. It opens only on the "about" command.

#include <string_view>

#include "theme/palette.h"

namespace kestrove::gui {

class Texture;

struct AboutDialog {
  bool about_open = false;
};

inline constexpr std::string_view kAboutModalId = "##about-dialog";
inline constexpr float kAboutDialogWidth = 380;

// The window in its modal, while `about.about_open` is set. True when it asks
// to close (backdrop or Escape); "Close" clears the flag itself.
bool show_about_dialog(AboutDialog& about, const Texture* logo, const Palette& p);

}  // namespace kestrove::gui
