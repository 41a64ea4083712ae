#include "views/all_sessions_page.h"

#include <imgui.h>

#include "app/app.h"
#include "jobs/verification_jobs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

void show_catalogue_heading(const Palette& p, const std::vector<RegistryEntry>& /*sessions*/) {
  ImGui::Indent(26);
  label("All sessions", font(TextStyle::Heading), p.ink);
  ImGui::Unindent(26);
}

// For now a plain list of names; the table's columns come later.
void show_all_sessions_table(const Palette& p, const std::vector<RegistryEntry>& sessions,
                             std::optional<std::string>& chosen) {
  ImGui::Indent(26);
  add_space(12);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const RegistryEntry& row = sessions[i];
    ImGui::PushID(static_cast<int>(i));
    ButtonLook look;
    look.text_color = p.ink;
    look.hover_fill = tint(p.ink, p.btn_hover);
    look.pressed_fill = tint(p.ink, p.btn_active);
    if (themed_button(session_display_name(row.title, row.project_path), look, "session-row")
            .clicked) {
      chosen = row.project_path;
    }
    ImGui::PopID();
  }
  ImGui::Unindent(26);
}

void show_empty_catalogue(const Palette& p, App& /*app*/) {
  ImGui::Indent(26);
  label("No sessions yet.", font(TextStyle::Body), tint(p.ink, 0.63f));
  ImGui::Unindent(26);
}

}  // namespace kestrove::gui
