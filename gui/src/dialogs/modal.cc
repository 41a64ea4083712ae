#include "dialogs/modal.h"

#include <imgui.h>

#include <string>

#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

void show_modal(std::string_view id, float width, std::string_view kicker, std::string_view title,
                const Palette& p, bool* open, const std::function<void()>& body,
                const std::function<void()>& footer) {
  if (!*open) return;
  const std::string popup_id(id);
  if (!ImGui::IsPopupOpen(popup_id.c_str())) ImGui::OpenPopup(popup_id.c_str());
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(p.surface));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 20));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::BeginPopupModal(popup_id.c_str(), nullptr, flags)) {
    caps_label(p, kicker, p.accent, 11);
    label(title, font(TextStyle::Title), p.ink);
    add_space(6);
    body();
    add_space(8);
    // Footer row; its content places itself against the right edge.
    footer();
    const bool backdrop_click = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                                !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup |
                                                        ImGuiHoveredFlags_ChildWindows);
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (backdrop_click || escape) *open = false;
    if (!*open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

}  // namespace kestrove::gui
