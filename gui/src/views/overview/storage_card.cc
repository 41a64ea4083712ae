/*
 * Splits the summary's stored bytes into three categories and shows them twice, as segments of one
 * bar and as rows of text, under a headline total. storage_card builds the category array once and
 * hands it to both, so order and figures agree between bar and rows. Everything flows down the
 * column through the ImGui cursor; where a text is shifted off that flow, the cursor position is
 * saved first and put back afterwards.
 */
#include "views/overview/storage_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/file_classify.h"
#include "theme/style.h"
#include "theme/widgets.h"
#include "views/page_layout.h"

namespace kestrove::gui {

namespace {

constexpr float kBarHeight = 8;
constexpr float kCategoryGap = 4;  // between two category rows

// The views own nothing, so the text behind them must outlive the struct; storage_card fills them
// from string literals. `bar` colours only the segment, not the row's texts.
struct Category {
  std::string_view label;
  std::uint64_t bytes;
  std::string_view hover;
  Color bar;
};

// A row across the available width: the label at the left, the figure at the
// right edge; hovering anywhere on it shows its hover text.
void category_row(const Category& c, const Palette& p) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const FontRef small = font(TextStyle::Small);
  const FontRef mono = font(TextStyle::Monospace);
  // The taller of the two fonts sets the height, so both texts fit inside the hover area.
  const float height = std::max(small.size, mono.size);
  // The whole row senses the pointer; its texts are drawn over it.
  ImGui::PushID(c.label.data(), c.label.data() + c.label.size());
  // Rows share this item name; the label pushed as an ID keeps them apart.
  allocate("storage-row", ImVec2(width, height), Sense::Hover);
  if (item_recorder() != nullptr) {
    record_item(make_record("row", c.label, start, ImVec2(start.x + width, start.y + height),
                            c.label, p.ink));
  }
  item_tooltip(c.hover);
  ImGui::PopID();
  // Drawing the texts moves the cursor back up into the row, so the place below it is kept for the
  // next row.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - small.size) / 2));
  label(c.label, small, tint(p.ink, lifted(p.text_2)));
  // Has to follow the label directly, because the figure is put on the same line as the last item.
  byte_size_label(c.bytes, p);
  ImGui::SetCursorScreenPos(after);
}

void stacked_bar(const std::array<Category, 3>& categories, std::uint64_t total, const Palette& p) {
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const Response r = allocate("storage-bar", ImVec2(width, kBarHeight), Sense::Hover);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // An empty history gets one faint strip and returns here, which also keeps the division below
  // from dividing by zero.
  if (total == 0) {
    if (r.visible) dl->AddRectFilled(r.min, r.max, im_color(tint(p.ink, 0.08f)));
    record_item(make_record("bar", "storage-bar-empty", r.min, r.max, "", tint(p.ink, 0.08f)));
    return;
  }
  float x = r.min.x;
  for (const Category& c : categories) {
    // Converted to float before dividing, since integer division would give 0 for a partial share:
    // 300 of 1200 bytes on a 200-point bar is 50 points.
    const float part = static_cast<float>(c.bytes) / static_cast<float>(total) * width;
    const ImVec2 a(x, r.min.y), b(x + part, r.max.y);
    if (r.visible && part > 0) dl->AddRectFilled(a, b, im_color(c.bar));
    // A category with no bytes is still recorded, with zero width, though nothing is drawn for it.
    record_item(make_record("bar", c.label, a, b, "", c.bar));
    x += part;
  }
}

}  // namespace

Response byte_size_label(std::uint64_t bytes, const Palette& p) {
  // Measured before label_ending_at moves the cursor back beside the previous item.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  return label_ending_at(right, format_byte_size(bytes), font(TextStyle::Monospace),
                         tint(p.ink, lifted(p.text_3)));
}

void storage_card(const OverviewSummary& summary, const Palette& p) {
  const std::array<Category, 3> categories{{
      {"Snapshot audio", summary.audio_bytes,
       "Audio bounces you confirmed as part of a take when signing it. Trimmable \u2014 "
       "signatures survive.",
       p.accent},
      {"Project files", summary.project_bytes, "DAW project files captured at each take.",
       tint(p.ink, 0.5f)},
      {"Ledgers & signatures", summary.ledger_bytes, "The proof itself. Never trimmed.",
       tint(p.ink, 0.25f)},
  }};
  const std::uint64_t total = history_bytes(summary);

  top_edge_rule(tint(p.ink, p.divider), 2);
  vspace(10);
  caps_label(p, "Storage", tint(p.ink, lifted(p.label)), 13.5f);
  vspace(8);
  {  // The total, with its words beside it, centred on one line.
    const FontRef big = font(FontFace::ExtraBold, 26);
    const FontRef small = font(TextStyle::Small);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    label(format_byte_size(total), big, p.ink);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SameLine(0, 6);
    // Lowers the small text by half the size difference: at 12 points beside 26 it sits 7 points
    // down.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, start.y + (big.size - small.size) / 2));
    label("of signed history", small, tint(p.ink, lifted(p.text_3)));
    ImGui::SetCursorScreenPos(after);
  }
  vspace(10);
  stacked_bar(categories, total, p);
  vspace(10);
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (i > 0) vspace(kCategoryGap);
    category_row(categories[i], p);
  }
  vspace(10);
  ImGui::BeginDisabled();
  secondary_button(p, "Trim old audio\u2026");
  ImGui::EndDisabled();
  // The button is still the last item after EndDisabled, and a plain hover test would report
  // nothing for it while disabled.
  tooltip_even_when_disabled(
      "Open a session's own Storage & retention to trim it \u2014 a cross-project trim isn't "
      "implemented yet.");
  vspace(8);
  top_edge_rule(tint(p.ink, p.hairline), 1);
  vspace(6);
  label("\u2014 free on this disk", font(TextStyle::Monospace), tint(p.ink, lifted(p.faint)));
}

}  // namespace kestrove::gui
