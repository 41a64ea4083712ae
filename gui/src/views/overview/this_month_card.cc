#include "views/overview/this_month_card.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/page_layout.h"

namespace kestrove::gui {

namespace {

constexpr float kValueGap = 8;  // at least between the label and its value

// The label at the row's left, the value against its right edge, cut with
// "…" where it would reach the label (hovering it then shows it whole).
void figure_row(std::string_view name, std::string_view value, const Palette& p) {
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const FontRef small = font(TextStyle::Small);
  const Response left = label(name, small, tint(p.ink, lifted(p.text_2)));
  bool cut = false;
  const std::string shown =
      fit_with_ellipsis(value, small, std::max(0.0f, right - left.max.x - kValueGap), &cut);
  label_ending_at(right, shown, small, tint(p.ink, lifted(p.text_3)));
  if (cut) item_tooltip(value);
}

}  // namespace

std::string longest_unsigned_text(const std::optional<LongestUnsigned>& longest) {
  if (!longest) return "\u2014";
  return fmt::format("{} day{} \u00b7 {}", longest->days, longest->days == 1 ? "" : "s",
                     longest->name);
}

void this_month_card(const OverviewSummary& summary, const Palette& p) {
  top_edge_rule(tint(p.ink, p.divider), 2);
  vspace(10);
  caps_label(p, "This month", tint(p.ink, lifted(p.label)), 13.5f);
  vspace(8);
  figure_row("Takes signed", fmt::format("{}", summary.takes_this_month), p);
  vspace(4);
  figure_row("Longest unsigned stretch", longest_unsigned_text(summary.longest_unsigned), p);
  vspace(4);
  figure_row("Evidence packs built", fmt::format("{}", summary.evidence_packs_this_month), p);
}

}  // namespace kestrove::gui
