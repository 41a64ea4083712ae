#include "app/about.h"

#include <imgui.h>

#include <algorithm>

#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

void show_about_body(const Texture* logo, const Palette& p) {
  if (logo != nullptr && logo->id() != nullptr) {
    const Response r = allocate("about-logo", ImVec2(72, 72), Sense::Hover);
    if (r.visible) ImGui::GetWindowDrawList()->AddImage(logo->id(), r.min, r.max);
    record_item(make_record("image", "about-logo", r.min, r.max, "logo", Color{}));
    add_space(14);
  }
  label("Version 0.1.0", font(TextStyle::Body), tint(p.ink, 0.58f));
  add_space(16);
  label("Show your work \u2014 Protect your art", font(FontFace::SemiBold, 14.5f),
        tint(p.ink, 0.88f));
  add_space(16);
  {
    const float width = ImGui::GetContentRegionAvail().x;
    const Response r = allocate("about-rule", ImVec2(width, 0), Sense::Hover);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, r.min.y + 0.5f),
                                        ImVec2(r.min.x + width, r.min.y + 0.5f),
                                        im_color(tint(p.ink, p.hairline)), 1.0f);
    record_item(make_record("rule", "about-rule", r.min, ImVec2(r.min.x + width, r.min.y), "",
                            tint(p.ink, p.hairline)));
  }
  add_space(14);
  wrapped_label(
      "This is an alpha build for testing. Please don't pass it on to anyone else, and keep "
      "your own backups of your sessions and of your signing key while you try it.",
      font(TextStyle::Body), tint(p.ink, 0.63f));
  add_space(10);
  wrapped_label(
      "Privacy: zero network calls. Nothing about your sessions or signing key leaves this "
      "computer unless you choose to share an evidence pack yourself.",
      font(TextStyle::Body), tint(p.ink, 0.63f));
}

void show_close_footer(const Palette& p, bool* open) {
  // Right-aligned in the footer row: the button is its text plus 14 each side.
  const float width = text_size("Close", font(TextStyle::Button)).x + 28;
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(
      ImVec2(cursor.x + std::max(0.0f, ImGui::GetContentRegionAvail().x - width), cursor.y));
  if (secondary_button(p, "Close").clicked) *open = false;
}

}  // namespace kestrove::gui
