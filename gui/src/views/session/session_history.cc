/*
 * Stacks the body of a session's page from top to bottom through Dear ImGui's cursor, so each
 * block has to take its full height before the next one starts. The file chips and the history
 * rows work out their own positions, paint only what meets the window's clip rectangle, and still
 * claim the height of what they skipped, which keeps the scroll range steady. What they measure
 * (row_tops, chip_widths) and whether the chips are unfolded is kept in the SessionView, so it
 * lasts from frame to frame until a new view is built. Row wording comes from history_row_texts,
 * asked for only when a row is drawn.
 */
#include "views/session/session_history.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "dialogs/modal.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "theme/widgets.h"
#include "views/page_rules.h"
#include "views/session/identity_cards.h"
#include "views/session/sign_take_panel.h"
#include "views/session/text_line.h"

namespace kestrove::gui {

namespace {

constexpr float kIndent = 26;
constexpr float kRowPadding = 16;  // an area is its content height + 16
constexpr float kLineGap = 4;      // between the lines of a row's text column
constexpr float kChipPadX = 10;
constexpr float kChipPadY = 5;
constexpr float kNoTakesWidth = 520;
// The rows of chips shown before "Show all {} files".
constexpr int kFoldedChipRows = 3;

// Whether the pointer rests on a rectangle of the current window, with
// nothing (a modal, a popup) above it.
bool pointer_over(ImVec2 min, ImVec2 max) {
  // The flag keeps the hover alive while another item is held active. Popups still block it,
  // because the flag that would let hovering through them is not passed.
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         ImGui::IsMouseHoveringRect(min, max);
}

// Fills row_tops with each row's offset from the top of the list, plus one last element for the
// total height. That extra element also makes an empty vector fail the size check, so a fresh view
// is laid out even when it has no rows. With a spacing of 8, a row with files and no note takes 40
// + 16 + 8 = 64.
void lay_out_rows(SessionView& view, float spacing) {
  if (view.row_spacing == spacing && view.row_tops.size() == view.rows.size() + 1) return;
  view.row_spacing = spacing;
  view.row_tops.assign(view.rows.size() + 1, 0.0);
  // Summed in double so that rounding does not build up over a long history.
  double y = 0;
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    view.row_tops[i] = y;
    const HistoryRowPlan& row = view.rows[i];
    y += history_row_content_height(row.has_note, row.has_files) + kRowPadding + spacing;
  }
  view.row_tops.back() = y;
}

// The history's rows, newest first; only those in the visible part of the
// scroll area are built and drawn, the others only take their height.
void history_rows(const Palette& p, SessionView& view, const ProjectState& state) {
  lay_out_rows(view, ImGui::GetStyle().ItemSpacing.y);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Scrolling moves origin up while the clip rectangle stays, so these differences are the visible
  // range in the coordinates of row_tops.
  const double top = static_cast<double>(window->ClipRect.Min.y) - origin.y;
  const double bottom = static_cast<double>(window->ClipRect.Max.y) - origin.y;
  const auto& tops = view.row_tops;
  // The first row ending below the top edge, and the first starting below
  // the bottom edge.
  const std::size_t n = view.rows.size();
  // Searches the row ends, which are the tops shifted by one. With tops 0, 64, 128, 192 and top =
  // 70, the first end above 70 is 128 at index 2, so row 1 is the first drawn. If every row lies
  // above the window this gives n and the loop draws nothing.
  std::size_t first =
      static_cast<std::size_t>(std::upper_bound(tops.begin() + 1, tops.end(), top) - tops.begin()) -
      1;
  // Searches only the n row starts, not the total at the end. In the same example bottom = 130
  // finds no start at or past it, so last is 3 and rows 1 and 2 are drawn.
  std::size_t last = static_cast<std::size_t>(
      std::lower_bound(tops.begin(), tops.begin() + n, bottom) - tops.begin());
  first = std::min(first, n);
  // Read once, so that all rows of a frame measure their age from the same moment.
  const Timestamp now = now_timestamp();
  for (std::size_t i = first; i < last; ++i) {
    const HistoryRowPlan& row = view.rows[i];
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(tops[i])));
    // The height must come from the same function as in lay_out_rows, or rows would overlap or
    // drift apart.
    show_history_row(p, history_row_texts(view, state, row, p, now),
                     history_row_content_height(row.has_note, row.has_files));
  }
  // Jumps past all rows, drawn or not, so that what follows sits below the whole history.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(tops.back())));
}

void history_heading(const Palette& p) {
  ImGui::Indent(kIndent);
  // Read before the label is placed, since after SameLine only the rest of the line would be
  // reported. A width of 600 leaves a rule of 460; below 140 the rule shrinks to nothing instead
  // of going negative.
  const float w = ImGui::GetContentRegionAvail().x;
  caps_label(p, "History \u2014 newest first", tint(p.ink, 0.5f), 11);
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line_w = std::max(w - 140, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 5));
  const Response r = allocate("history-heading-line", ImVec2(line_w, 1), Sense::Hover);
  const Color color = tint(p.ink, p.hairline);
  if (r.visible && line_w > 0) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, r.min.y + 0.5f),
                                        ImVec2(r.max.x, r.min.y + 0.5f), im_color(color), 1.0f);
  }
  record_item(make_record("rule", "history-heading-line", r.min, r.max, "", color));
  ImGui::Unindent(kIndent);
}

// The framed box of the sign-this-take panel: actionbar fill, a hairline
// stroke, square corners, across the whole width.
void sign_take_frame(App& app, const SessionView& view, const ProjectState& state,
                     const std::string& folder) {
  const Palette& p = app.palette;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The box's height is known only once the panel has been laid out, so the panel is painted
  // first, into channel 1, and the box afterwards into channel 0, which the merge puts underneath.
  // Channels of one draw list do not nest, so the panel must not split this list itself.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  {
    MarginFrame frame(Margins{26, 26, 20, 20});
    sign_take_panel(app, view, state, folder, !app.job_slot.holds_job());
  }
  // The bottom is that of the last item submitted, so nothing may be added between the panel and
  // this line. The right edge uses the width taken at the start, because the panel's last item may
  // be narrower.
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, end, im_color(p.actionbar));
  dl->AddRect(ImVec2(start.x + 0.5f, start.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
              im_color(tint(p.ink, p.hairline)), 0.0f, 0, 1.0f);
  dl->ChannelsMerge();
  record_item(make_record("frame", "sign-take-frame", start, end, "", p.actionbar));
}

}  // namespace

void covered_files_heading(const Palette& p, std::size_t count) {
  ImGui::Indent(kIndent);
  caps_label(p,
             fmt::format("Covered by this history \u2014 {} file{}", count, count == 1 ? "" : "s"),
             tint(p.ink, 0.5f), 11);
  item_tooltip(
      "Every file the signed history has ever touched \u2014 not a live scan of the folder.");
  ImGui::Unindent(kIndent);
}

void covered_files_list(const Palette& p, SessionView& view) {
  const FontRef mono = font(TextStyle::Monospace);
  const FontRef body = font(TextStyle::Body);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float line_gap = ImGui::GetStyle().ItemSpacing.y;
  const float chip_h = 2 * kChipPadY + std::max(mono.size, body.size);
  auto& files = view.covered_files;
  // Measuring text is costly for many files, so the widths are kept in the view;
  // build_session_view leaves them empty, which makes the counts differ for a new view with files.
  if (view.chip_widths.size() != files.size()) {
    view.chip_widths.clear();
    for (const CoveredFile& f : files) {
      view.chip_widths.push_back(2 * kChipPadX + text_size(f.name, mono).x + gap +
                                 text_size(byte_size_text(f.byte_size), body).x);
    }
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float left = origin.x + kIndent;
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  // A chip is at most a row wide: its name gives way to its size.
  const float row_w = std::max(0.0f, right - left);
  float x = left;
  float y = origin.y;
  int row = 0;
  bool folded = false;  // chips are left out below the first rows
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color stroke = tint(p.ink, 0.18f);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const float w = std::min(view.chip_widths[i], row_w);
    // The first chip of a row never wraps, so a chip as wide as the row cannot leave an empty row
    // behind. With left 26, right 326 and a gap of 8, chips of 120 and 140 end at 146 and 294; one
    // of 90 would start at 302 and end at 392, so it wraps.
    if (x > left && x + w > right) {
      x = left;
      y += chip_h + line_gap;
      // Only a chip that needs a fourth row folds the list, so three full rows get no toggle. The
      // increment comes first in the condition because the toggle below needs the row count even
      // when all chips are shown.
      if (++row == kFoldedChipRows && !view.all_covered_files_shown) {
        folded = true;
        break;
      }
    }
    const ImVec2 min(x, y);
    const ImVec2 max(x + w, y + chip_h);
    x += w + gap;
    // x has already moved on, so skipping the painting does not shift later chips.
    if (max.y < window->ClipRect.Min.y || min.y > window->ClipRect.Max.y) continue;
    const CoveredFile& file = files[i];
    dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                im_color(stroke), 0.0f, 0, 1.0f);
    const float cy = min.y + chip_h / 2;
    const std::string size = byte_size_text(file.byte_size);
    const float size_w = text_size(size, body).x;
    const ImVec2 name_at(min.x + kChipPadX, cy - mono.size / 2);
    // The name gets what padding, gap and size leave over: in a chip cut to 180 with a gap of 8
    // and a size text of 40, that is 180 - 20 - 8 - 40 = 112.
    const PaintedLine name = paint_line("chip-name", file.name, mono, tint(p.ink, 0.98f), name_at,
                                        std::max(0.0f, w - 2 * kChipPadX - gap - size_w));
    paint_line("chip-size", size, body, tint(p.ink, 0.5f),
               ImVec2(name.max.x + gap, cy - body.size / 2), size_w);
    ItemRecord rec = make_record("chip", "covered-file", min, max, file.name, stroke);
    const bool hovered = pointer_over(min, max);
    // The text is formatted only when someone reads it, not for each visible chip on every frame.
    if (hovered || item_recorder() != nullptr) {
      rec.tooltip =
          fmt::format("{}\nLast signed {}", file.local_path, relative_time_text(file.last_signed));
      if (hovered) show_tooltip(rec.tooltip);
    }
    record_item(std::move(rec));
  }
  // When folded, y already stands at the fourth row, so one gap is taken back. With chips 24 high
  // and a gap of 4, y is 84 and the block ends at 80.
  const float bottom = folded ? y - line_gap : y + chip_h;
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(0.0f, right - origin.x), files.empty() ? 0 : bottom - origin.y));
  // More rows than the first few: a toggle between them and all of them, so
  // that the panel below stays within reach.
  if (folded || (view.all_covered_files_shown && row >= kFoldedChipRows)) {
    ImGui::Indent(kIndent);
    const std::string toggle =
        folded ? fmt::format("Show all {} files", files.size()) : std::string("Show fewer files");
    if (secondary_button(p, toggle, "covered-files-toggle").clicked) {
      // Takes effect on the next frame, as this frame's chips are already placed.
      view.all_covered_files_shown = folded;
    }
    ImGui::Unindent(kIndent);
  }
}

// Takes the row's space first and paints into it by fixed offsets; `h` excludes kRowPadding. The
// offsets must fit history_row_content_height, which allows 20 for a note and 17 for the files
// line.
void show_history_row(const Palette& p, const HistoryRowTexts& row, float h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w_after = ImGui::GetContentRegionAvail().x - kIndent;  // W
  ImGui::SetCursorScreenPos(ImVec2(at.x + kIndent, at.y));
  const Response area = allocate(
      "history-row", ImVec2(std::max(w_after - kIndent, 0.0f), h + kRowPadding), Sense::Hover);
  ItemRecord rec = make_record("row", "history-row", area.min, area.max, row.title, row.icon_color);
  rec.tooltip = row.hover;
  rec.visible = area.visible;
  if (!area.visible) {
    record_item(std::move(rec));
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = area.min.x;
  const float y = area.min.y;
  // The badge and its icon.
  const ImVec2 badge_min(x + 2, y);
  const ImVec2 badge_max(x + 32, y + 30);
  if (row.badge_fill) dl->AddRectFilled(badge_min, badge_max, im_color(*row.badge_fill));
  dl->AddRect(ImVec2(badge_min.x + 0.5f, badge_min.y + 0.5f),
              ImVec2(badge_max.x - 0.5f, badge_max.y - 0.5f), im_color(row.icon_color), 0.0f, 0,
              1.0f);
  const float cx = (badge_min.x + badge_max.x) / 2;
  const float cy = (badge_min.y + badge_max.y) / 2;
  paint_icon(dl, row.icon, ImVec2(cx - 7.5f, cy - 7.5f), ImVec2(cx + 7.5f, cy + 7.5f),
             row.icon_color);
  // The stem starts 6 below the badge. A row of the minimum height 30 has none; one with files
  // only, 40 high, gets 4 points.
  if (h > 36) {
    dl->AddLine(ImVec2(std::floor(cx) + 0.5f, y + 36), ImVec2(std::floor(cx) + 0.5f, y + h),
                im_color(tint(p.ink, p.hairline)), 1.0f);
  }
  // The text column.
  const float col_x = x + 48;
  // 74 is the column's offset of 48 plus the right indent of 26, so the text ends at the area's
  // right edge: 800 available gives W = 774, an area of 748 and a column of 700.
  const float col_w = std::max(w_after - 74, 0.0f);
  float line_y = y + 3;
  const FontRef entry = font(TextStyle::Entry);
  const FontRef meta = font(TextStyle::Meta);
  const FontRef body = font(TextStyle::Body);
  const FontRef mono = font(TextStyle::Monospace);
  std::string_view tip = row.hover;
  // Declared out here because tip may point into it until the tooltip is shown, while the quoted
  // note lives only inside its own block.
  std::string whole;  // a cut text's whole form, when it is hovered
  auto hover_cut = [&](const PaintedLine& line, std::string_view text) {
    if (line.cut && area.hovered && ImGui::IsMouseHoveringRect(line.min, line.max)) {
      whole = std::string(text);
      tip = whole;
    }
  };
  // The title is the row's own words: the meta line (time and signer) gives
  // way to it and takes what is left of the line.
  const PaintedLine title =
      paint_line("row-title", row.title, entry, p.ink, ImVec2(col_x, line_y), col_w);
  hover_cut(title, row.title);
  if (row.meta) {
    const float meta_x = title.max.x + 9;
    const PaintedLine m = paint_line("row-meta", *row.meta, meta, tint(p.ink, 0.56f),
                                     ImVec2(meta_x, line_y + (entry.size - meta.size)),
                                     std::max(col_x + col_w - meta_x, 0.0f));
    hover_cut(m, *row.meta);
  }
  line_y += entry.size + kLineGap;
  if (row.note) {
    const std::string quoted = "\u201c" + *row.note + "\u201d";
    const PaintedLine n = paint_line("row-note", quoted, body, p.ink, ImVec2(col_x, line_y), col_w);
    hover_cut(n, quoted);
    line_y += body.size + kLineGap;
  }
  if (row.files) {
    const PaintedLine f =
        paint_line("row-files", *row.files, mono, tint(p.ink, 0.48f), ImVec2(col_x, line_y), col_w);
    hover_cut(f, *row.files);
  }
  record_item(std::move(rec));
  if (area.hovered && !tip.empty()) show_tooltip(tip);
}

void no_takes_state(const Palette& p) {
  ImGui::Indent(kIndent);
  ImGui::BeginGroup();
  spaced_label("TAKE 00", font(TextStyle::Monospace), p.accent, 1.5f);
  add_space(8);
  label("No takes signed yet.", font(FontFace::ExtraBold, 23), p.ink);
  add_space(8);
  wrapped_label_at(
      "Write a line about what you just did and hit Sign this take. That first entry is the "
      "anchor everything after it is measured against.",
      font(TextStyle::Body), tint(p.ink, 0.68f), kNoTakesWidth);
  ImGui::EndGroup();
  ImGui::Unindent(kIndent);
}

void show_session_history(App& app, SessionView& view, const ProjectState& state,
                          const std::string& folder) {
  const Palette& p = app.palette;
  if (!view.covered_files.empty()) {
    add_space(18);
    covered_files_heading(p, view.covered_files.size());
    add_space(9);
    covered_files_list(p, view);
  }
  add_space(18);
  sign_take_frame(app, view, state, folder);
  add_space(18);
  history_heading(p);
  add_space(14);
  // Rows decide, not takes: a ledger holding only a settings change or a cut-off save has a row,
  // so the invitation stays away.
  if (view.rows.empty()) {
    no_takes_state(p);
  } else {
    history_rows(p, view, state);
  }
  add_space(8);
  draw_indented_rule(p);
  add_space(18);
  identity_section(app, folder, !app.job_slot.holds_job());
  add_space(20);
  // ImGui measures content by submitted items, so an empty one closes the body below the last
  // space.
  ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace kestrove::gui
