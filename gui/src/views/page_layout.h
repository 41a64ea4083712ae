#pragma once
// Layout pieces the overview and settings pages share: columns of an exact
// width, spaces that count toward what a group or scroll area holds, rules
// along the top edge of a zero-height strip, and texts placed at a row's right
// edge. The pages lay their blocks out with no implicit spacing between items
// (ScopedTightSpacing), so every gap is one the page asks for.

#include <imgui.h>

#include <string_view>

#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/ui.h"

namespace kestrove::gui {

// No spacing between items while it lives.
class ScopedTightSpacing {
 public:
  ScopedTightSpacing() { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0)); }
  ~ScopedTightSpacing() { ImGui::PopStyleVar(); }
  ScopedTightSpacing(const ScopedTightSpacing&) = delete;
  ScopedTightSpacing& operator=(const ScopedTightSpacing&) = delete;
};

// A top-down column exactly `width` wide, `indent` points right of the
// cursor: what is drawn inside sees `width` as the available width (texts
// wrap there, full-width items end there), and the column takes that width
// whatever its contents. Negative widths count as 0.
class FixedColumn {
 public:
  explicit FixedColumn(float width, float indent = 0);
  ~FixedColumn();
  FixedColumn(const FixedColumn&) = delete;
  FixedColumn& operator=(const FixedColumn&) = delete;

  float left() const { return left_; }
  float width() const { return width_; }

 private:
  float left_ = 0;
  float width_ = 0;
  float content_max_x_ = 0;
  float work_max_x_ = 0;
};

// Vertical space that a group or scroll area counts as content, also at
// its end.
void vspace(float points);

// The factor min(alpha + 0.08, 1) many muted texts are drawn with.
float lifted(float alpha);

// A strip as wide as the available width and 0 points high, with a line of
// `thickness` along its top edge.
void top_edge_rule(Color color, float thickness);

// One line of text placed so that it ends at `right` (screen x), at the
// cursor's height, on the current row.
Response label_ending_at(float right, std::string_view text, FontRef f, Color color);

// Shows `text` while the last item is hovered, also when it is disabled, and
// notes it in the item log.
void tooltip_even_when_disabled(std::string_view text);

// The hover text of an action: why it can't act now when `disabled_reason`
// is not empty (shown on the disabled item), else what it does.
void action_tooltip(std::string_view hover, std::string_view disabled_reason);

}  // namespace kestrove::gui
