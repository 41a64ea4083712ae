/*
 * Caps the current ImGui window's right edge for one scope, and draws a text field that reports
 * itself to the item log.
 */
#include "views/view_widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "theme/style.h"

namespace kestrove::gui {

WidthLimit::WidthLimit(float max_width) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  content_max_x_ = w->ContentRegionRect.Max.x;
  work_max_x_ = w->WorkRect.Max.x;
  const float limit = w->DC.CursorPos.x + std::max(0.0f, max_width);
  // Taking the smaller edge can only narrow: an edge at 400 stays there under a limit of 560.
  w->ContentRegionRect.Max.x = std::min(w->ContentRegionRect.Max.x, limit);
  w->WorkRect.Max.x = std::min(w->WorkRect.Max.x, limit);
}

WidthLimit::~WidthLimit() {
  // The saved edges go into whichever window is current now, so a limit must end in the window it
  // began in, nested ones innermost first.
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->ContentRegionRect.Max.x = content_max_x_;
  w->WorkRect.Max.x = work_max_x_;
}

bool text_field(const Palette& p, const char* id, const char* hint, std::string& value,
                float width) {
  ImGui::SetNextItemWidth(std::max(1.0f, width));
  const bool changed = ImGui::InputTextWithHint(id, hint, &value);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  record_item(make_record("field", id, min, max, value, p.ink));
  // The hint shows while the field is empty.
  if (value.empty()) record_item(make_record("hint", id, min, max, hint, tint(p.ink, 0.6f)));
  outline_item_state(p);
  return changed;
}

}  // namespace kestrove::gui
