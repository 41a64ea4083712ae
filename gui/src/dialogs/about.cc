/*
 * Sets up the About modal and gives the shared dialog shell its body and footer; the footer gets
 * the open flag, and the shell's answer goes to the caller.
 */
#include "dialogs/about.h"

#include "app/about.h"
#include "dialogs/modal.h"

namespace kestrove::gui {

bool show_about_dialog(AboutDialog& about, const Texture* logo, const Palette& p) {
  DialogSettings settings;
  settings.modal_id = kAboutModalId;
  settings.width = kAboutDialogWidth;
  settings.kicker = "About";
  settings.kicker_color = tint(p.ink, 0.53f);
  settings.title = "Quillcast";
  return show_modal_dialog(
      settings, p, [&] { show_about_body(logo, p); },
      [&](FooterRow& row) { show_close_footer(row, p, about.about_open); });
}

}  // namespace kestrove::gui
