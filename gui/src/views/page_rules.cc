/*
 * Draws the heading rule by reserving a strip across the available width and filling only the part
 * between its insets.
 */
#include "views/page_rules.h"

#include <imgui.h>

#include <algorithm>

#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {

void draw_indented_rule(const Palette& p) {
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const Response r = allocate("indented-rule", ImVec2(width, 2), Sense::Hover);
  // The clamps keep max from falling left of min: a strip 40 wide gives 26 for both, and nothing
  // is filled.
  const ImVec2 min(std::min(r.min.x + 26, r.max.x), r.min.y);
  const ImVec2 max(std::max(min.x, r.max.x - 26), r.max.y);
  const Color color = tint(p.ink, p.divider);
  if (r.visible && min.x < max.x) {
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, im_color(color));
  }
  record_item(make_record("rule", "indented-rule", min, max, "", color));
}

}  // namespace kestrove::gui
