/*
 * Draws the welcome block: a short text in a group of limited width, with two buttons under it.
 * The buttons only start things: one sets the new-session form's open flag, the other calls the
 * sidebar's flow, and neither draws a form here.
 */
#include "views/empty_catalogue.h"

#include <imgui.h>

#include "app/app.h"
#include "theme/fonts.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/sidebar.h"
#include "views/view_widgets.h"

namespace kestrove::gui {

void welcome_start_buttons(App& app) {
  const Palette& p = app.palette;
  ButtonLook primary;
  primary.text_color = p.on_accent;
  primary.fill = p.accent;
  primary.hover_fill = p.accent_hover;
  primary.pressed_fill = p.accent_press;
  if (themed_button("Choose a session folder", primary).clicked) {
    app.new_session.open = true;
    // The flag changes while this frame is being drawn; the repaint asks for another that can show
    // it.
    request_repaint();
  }
  ImGui::SameLine();
  // Given an id of its own, since the default would be the button's text.
  if (secondary_button(p, "Open existing", "welcome-open-existing").clicked) {
    open_existing_session(app);
  }
}

void show_empty_catalogue(App& app) {
  const Palette p = app.palette;
  ImGui::Indent(26);
  ImGui::BeginGroup();
  {
    WidthLimit limit(kEmptyCatalogueWidth);
    spaced_label("00 SESSIONS", font(TextStyle::Monospace), p.accent, 1.5f);
    add_space(8);
    label("Nothing signed yet.", font(FontFace::ExtraBold, 25), p.ink);
    add_space(8);
    wrapped_label(
        "Point Kestrove at a session folder. From then on, every save gets a signature only your "
        "machine can make \u2014 a dated, unbreakable record that the work is yours, take by "
        "take.",
        font(TextStyle::Body), tint(p.ink, 0.7f));
    add_space(18);
    welcome_start_buttons(app);
  }
  ImGui::EndGroup();
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
