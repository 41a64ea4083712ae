/*
 * Draws the card of sessions that need attention, or one line of text when there are none.
 * attention_row measures its texts first, allocates one clickable item of the resulting height,
 * then paints everything at positions worked out from that item's corner. When an item recorder is
 * set, the same positions go to it, also for a row out of view. The card keeps the clicked row's
 * folder until the loop is done, then switches to that session's page.
 */
#include "views/overview/needs_attention_card.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>

#include "app/app.h"
#include "icons/icons.h"
#include "theme/style.h"
#include "theme/widgets.h"
#include "views/page_layout.h"

namespace kestrove::gui {

namespace {

constexpr float kTile = 26;          // the icon tile's side
// Leaves the icon 26 − 2 × 6 = 14 points a side.
constexpr float kTileInset = 6;      // between the tile's edge and its icon
constexpr float kTextLeft = 38;      // the text block, from the row's left edge
constexpr float kRowPadding = 12;    // above and below a row's content
constexpr float kDetailGap = 4;      // between the title line and the detail
constexpr float kAgeGap = 8;         // between the title and the age
// Of these 50 points 38 lie left of the text, so 12 stay free on the right: a row 400 wide wraps
// its detail at 350, from 38 to 388.
constexpr float kDetailMargin = 50;  // the detail wraps at the row's width less this

void log_text(std::string_view id, ImVec2 min, std::string_view text, FontRef f, Color color,
              float wrap = FLT_MAX) {
  if (item_recorder() == nullptr) return;
  // FLT_MAX stands for no wrapping in this function's own parameter and becomes 0, which is how
  // CalcTextSizeA expects it; draw_text takes the 0 directly.
  const ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, wrap == FLT_MAX ? 0.0f : wrap,
                                            text.data(), text.data() + text.size());
  ItemRecord rec =
      make_record("label", id, min, ImVec2(min.x + size.x, min.y + size.y), text, color);
  rec.face = face_of(f);
  rec.font_size = f.size;
  record_item(std::move(rec));
}

void draw_text(ImDrawList* dl, ImVec2 pos, std::string_view text, FontRef f, Color color,
               float wrap = 0) {
  if (text.empty()) return;
  // The end is passed along because a string_view need not end in a zero.
  dl->AddText(f.font, f.size, pos, im_color(color), text.data(), text.data() + text.size(), wrap);
}

// One row; true when it was clicked.
bool attention_row(const AttentionItem& item, const Palette& p) {
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const FontRef title_font = font(FontFace::SemiBold, 14);
  const FontRef small = font(TextStyle::Small);
  // The floor matters in a narrow column: a wrap width of 0 would mean no wrapping at all.
  const float detail_wrap = std::max(width - kDetailMargin, 80.0f);

  // The title line keeps its suffix and age: the name gives way to them, cut
  // with "…" (the row's hover then shows the title whole).
  const ImVec2 suffix_size = text_size(item.title_suffix, title_font);
  // In a row 400 wide, a suffix of 60 and an age of 40 leave the name 400 − 38 − 60 − 8 − 40 = 254
  // points. A negative rest counts as 0 below.
  const float name_room =
      width - kTextLeft - suffix_size.x - kAgeGap - text_size(item.age, small).x;
  bool name_cut = false;
  const std::string name =
      fit_with_ellipsis(item.name, title_font, std::max(0.0f, name_room), &name_cut);
  const ImVec2 name_size = text_size(name, title_font);
  const float title_h = std::max(name_size.y, suffix_size.y);
  // A row without a detail is its title alone.
  const float detail_h =
      item.detail.empty()
          ? 0.0f
          : small.font
                ->CalcTextSizeA(small.size, FLT_MAX, detail_wrap, item.detail.data(),
                                item.detail.data() + item.detail.size())
                .y;
  const float content_h = title_h + kDetailGap + detail_h;
  // The tile sets the least height: content under 26 points still gives a row of 26 + 2 × 12 = 50.
  const float inner_h = std::max(content_h, kTile);

  const Response r =
      allocate("attention-row", ImVec2(width, inner_h + 2 * kRowPadding), Sense::Click);
  // Tile and text are each centred in inner_h, so the shorter one moves down: beside content 40
  // tall the tile starts 12 + 7 = 19 points below the row's top.
  const float tile_top = r.min.y + kRowPadding + (inner_h - kTile) / 2;
  const float y0 = r.min.y + kRowPadding + (inner_h - content_h) / 2;
  const float text_x = r.min.x + kTextLeft;
  const Color tile_ink = item.urgent ? p.warn : p.accent;
  const IconKind icon = item.urgent ? IconKind::Warning : IconKind::ShieldCheck;
  const Color age_color = tint(p.ink, lifted(p.text_3));
  const Color detail_color = tint(p.ink, 0.68f);
  // Counted from the name as cut, so the suffix and the age follow right behind it.
  const float suffix_x = text_x + name_size.x;
  const float age_x = suffix_x + suffix_size.x + kAgeGap;

  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r.hovered) dl->AddRectFilled(r.min, r.max, im_color(tint(p.ink, p.row_hover)));
    const ImVec2 tile_min(r.min.x, tile_top);
    const ImVec2 tile_max(r.min.x + kTile, tile_top + kTile);
    dl->AddRectFilled(tile_min, tile_max,
                      im_color(item.urgent ? tint(p.warn, 0.12f) : tint(p.accent, 0.10f)));
    paint_icon(dl, icon, ImVec2(tile_min.x + kTileInset, tile_min.y + kTileInset),
               ImVec2(tile_max.x - kTileInset, tile_max.y - kTileInset), tile_ink);
    draw_text(dl, ImVec2(text_x, y0), name, title_font, p.ink);
    // Only the name is underlined, not its suffix; a name with no width gets no line.
    if (name_size.x > 0) {
      const float underline_y = y0 + name_size.y - 1;
      dl->AddLine(ImVec2(text_x, underline_y), ImVec2(text_x + name_size.x, underline_y),
                  im_color(tint(p.ink, 0.55f)), 1.0f);
    }
    draw_text(dl, ImVec2(suffix_x, y0), item.title_suffix, title_font, p.ink);
    draw_text(dl, ImVec2(age_x, y0 + 1), item.age, small, age_color);
    draw_text(dl, ImVec2(text_x, y0 + title_h + kDetailGap), item.detail, small, detail_color,
              detail_wrap);
    dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f),
                im_color(tint(p.ink, p.hairline)), 1.0f);
  }

  if (item_recorder() != nullptr) {
    // This record holds the title whole, while "attention-name" below holds the name as cut.
    ItemRecord row =
        make_record("row", "attention-row", r.min, r.max, item.name + item.title_suffix, tile_ink);
    row.visible = r.visible;
    record_item(std::move(row));
  }
  item_tooltip(name_cut ? whole_text_hover(item.name + item.title_suffix, item.meta) : item.meta);
  if (item_recorder() != nullptr) {
    record_item(make_record("icon", "attention-icon", ImVec2(r.min.x, tile_top),
                            ImVec2(r.min.x + kTile, tile_top + kTile), icon_name(icon), tile_ink));
    log_text("attention-name", ImVec2(text_x, y0), name, title_font, p.ink);
    log_text("attention-suffix", ImVec2(suffix_x, y0), item.title_suffix, title_font, p.ink);
    log_text("attention-age", ImVec2(age_x, y0 + 1), item.age, small, age_color);
    // draw_text skips an empty text by itself, but log_text would record it.
    if (!item.detail.empty()) {
      log_text("attention-detail", ImVec2(text_x, y0 + title_h + kDetailGap), item.detail, small,
               detail_color, detail_wrap);
    }
  }
  return r.clicked;
}

}  // namespace

void needs_attention_card(App& app, const OverviewSummary& summary, const Palette& p) {
  // Filled in the loop and applied after it, so the page doesn't change while rows are still being
  // drawn.
  std::optional<std::string> clicked;
  caps_label(p, "Needs your attention", p.warn, 13.5f);
  vspace(8);
  if (summary.attention.empty()) {
    wrapped_label(kNothingNeedsYouText, font(TextStyle::Body), tint(p.ink, lifted(p.text_2)));
  } else {
    for (std::size_t i = 0; i < summary.attention.size(); ++i) {
      // Each row allocates the id "attention-row", so the index has to tell them apart.
      ImGui::PushID(static_cast<int>(i));
      if (attention_row(summary.attention[i], p)) clicked = summary.attention[i].project_path;
      ImGui::PopID();
    }
  }
  // Key-backup reminders are among the rows above: the card claims nothing
  // about features still to come.
  if (clicked) {
    app.page = Page::session(std::move(*clicked));
    app.status.reset();
  }
}

}  // namespace kestrove::gui
