/*
 * Places items by adjusting ImGui's cursor and window limits directly. FixedColumn narrows the
 * current window's right limits while it lives, so code that asks for the available width, such as
 * top_edge_rule, follows the column without being told. The right-aligned text and the tooltips
 * refer to the last item, so they must come straight after it.
 */
#include "views/page_layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "theme/style.h"

namespace kestrove::gui {

FixedColumn::FixedColumn(float width, float indent) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorPos.x += indent;
  width_ = std::max(0.0f, width);
  left_ = w->DC.CursorPos.x;
  content_max_x_ = w->ContentRegionRect.Max.x;
  work_max_x_ = w->WorkRect.Max.x;
  ImGui::BeginGroup();
  w->ContentRegionRect.Max.x = left_ + width_;
  w->WorkRect.Max.x = left_ + width_;
  log_region_begin("column", ImVec2(left_, w->DC.CursorPos.y), ImVec2(left_ + width_, FLT_MAX));
}

// Nested columns must end in reverse order, since each puts back the limits it found. The width is
// forced before EndGroup because the group's size is measured from CursorMaxPos.
FixedColumn::~FixedColumn() {
  log_region_end("column");
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->ContentRegionRect.Max.x = content_max_x_;
  w->WorkRect.Max.x = work_max_x_;
  // Exactly as wide as asked, whatever its items took.
  w->DC.CursorMaxPos.x = left_ + width_;
  ImGui::EndGroup();
}

void vspace(float points) {
  if (points > 0) ImGui::Dummy(ImVec2(0, points));
}

// 0.5 becomes 0.58, while 0.95 stops at 1.
float lifted(float alpha) { return std::min(alpha + 0.08f, 1.0f); }

void top_edge_rule(Color color, float thickness) {
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  // The strip has no height, so the line takes no room and callers add their own space below.
  const Response r = allocate("rule", ImVec2(width, 0), Sense::Hover);
  if (!ImGui::GetCurrentWindow()->SkipItems && width > 0) {
    ImGui::GetWindowDrawList()->AddRectFilled(r.min, ImVec2(r.max.x, r.min.y + thickness),
                                              im_color(color));
  }
  record_item(make_record("rule", "rule", r.min, ImVec2(r.max.x, r.min.y + thickness), "", color));
}

Response label_ending_at(float right, std::string_view text, FontRef f, Color color) {
  const float w = text_size(text, f).x;
  ImGui::SameLine(0, 0);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.x = right - w;
  return label(text, f, color);
}

void tooltip_even_when_disabled(std::string_view text) {
  log_last_item_hover(text);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip(text);
}

void action_tooltip(std::string_view hover, std::string_view disabled_reason) {
  if (disabled_reason.empty()) {
    item_tooltip(hover);
  } else {
    tooltip_even_when_disabled(disabled_reason);
  }
}

}  // namespace kestrove::gui
