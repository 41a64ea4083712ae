#include "views/settings_page.h"

#include "app/app.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "views/page_rules.h"

namespace kestrove::gui {

void show_settings_header(float /*width*/, const Palette& p) {
  ImGui::Indent(26);
  label("Appearance and settings", font(TextStyle::Heading), p.ink);
  ImGui::Unindent(26);
}

void settings_rule(float /*width*/, const Palette& p) { draw_indented_rule(p); }

// The theme picker and the behaviour toggles come later.
void show_settings_body(float /*width*/, App& /*app*/, const Palette& /*p*/) {}

}  // namespace kestrove::gui
