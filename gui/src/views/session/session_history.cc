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
#include "views/session/session_page.h"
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
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         ImGui::IsMouseHoveringRect(min, max);
}

void lay_out_rows(SessionView& view, float spacing) {
  if (view.row_spacing == spacing && view.row_tops.size() == view.rows.size() + 1) return;
  view.row_spacing = spacing;
  view.row_tops.assign(view.rows.size() + 1, 0.0);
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
  const double top = static_cast<double>(window->ClipRect.Min.y) - origin.y;
  const double bottom = static_cast<double>(window->ClipRect.Max.y) - origin.y;
  const auto& tops = view.row_tops;
  // The first row ending below the top edge, and the first starting below
  // the bottom edge.
  const std::size_t n = view.rows.size();
  std::size_t first =
      static_cast<std::size_t>(std::upper_bound(tops.begin() + 1, tops.end(), top) - tops.begin()) -
      1;
  std::size_t last = static_cast<std::size_t>(
      std::lower_bound(tops.begin(), tops.begin() + n, bottom) - tops.begin());
  first = std::min(first, n);
  const Timestamp now = now_timestamp();
  for (std::size_t i = first; i < last; ++i) {
    const HistoryRowPlan& row = view.rows[i];
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(tops[i])));
    show_history_row(p, history_row_texts(view, state, row, p, now),
                     history_row_content_height(row.has_note, row.has_files));
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(tops.back())));
}

void history_heading(const Palette& p) {
  ImGui::Indent(kIndent);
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
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  {
    MarginFrame frame(Margins{26, 26, 20, 20});
    sign_take_panel(app, view, state, folder, !app.job_slot.holds_job());
  }
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(start, end, im_color(p.actionbar));
  dl->AddRect(ImVec2(start.x + 0.5f, start.y + 0.5f), ImVec2(end.x - 0.5f, end.y - 0.5f),
              im_color(tint(p.ink, p.hairline)), 0.0f, 0, 1.0f);
  dl->ChannelsMerge();
  record_item(make_record("frame", "sign-take-frame", start, end, "", p.actionbar));
}

// Scrolls the current window's content by `dy` points (up for more than 0)
// in this frame, before anything of it is drawn: the scroll position and
// the layout's starting point move together, as they would have had the
// toolkit begun the frame with that scroll. Never above the content's top.
void scroll_content_now(float dy) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float before = window->Scroll.y;
  window->Scroll.y = std::max(0.0f, before + dy);
  const float moved = window->Scroll.y - before;
  if (moved == 0) return;
  if (window->ScrollTarget.y < FLT_MAX) window->ScrollTarget.y += moved;
  window->DC.CursorStartPos.y -= moved;
  window->DC.CursorPos.y -= moved;
  window->DC.CursorPosPrevLine.y -= moved;
  window->DC.CursorMaxPos.y -= moved;
  window->DC.IdealMaxPos.y -= moved;
}

// The files a take covers appear above the sign-this-take panel. When the
// state of the session whose page was drawn in the last frame has just been
// built again (a take or another job of the page has finished) and the
// covered files now take another height, the history scrolls by that much,
// so that the panel and its button stay where they were under the pointer;
// the files that came in are just above, within a scroll. A different
// session, a page drawn afresh, the user's own "Show all files" and a
// change of width move the panel as laid out.
void keep_panel_in_place(SessionPage::PanelPlace& place, SessionView& view,
                         const std::string& folder, float offset) {
  const int frame = ImGui::GetFrameCount();
  const bool same_page = place.folder == folder && place.frame == frame - 1;
  if (!same_page) place.kept_scroll = 0;
  if (same_page && !view.drawn && offset != place.offset) {
    scroll_content_now(offset - place.offset);
    place.kept_scroll = ImGui::GetCurrentWindow()->Scroll.y;
  }
  view.drawn = true;
  place.folder = folder;
  place.offset = offset;
  place.frame = frame;
}

// Room below the content for the scroll that kept the panel in place (up
// to the scroll the window still holds): the toolkit keeps a scroll only as
// far as the content reaches, so on a short page the panel would otherwise
// drop back in the next frame. Whether the content, with that room, is more
// than the window shows.
bool keep_room_to_scroll(float kept_scroll) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float content = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
  const float visible = window->InnerRect.GetHeight() - 2 * window->WindowPadding.y;
  const float missing = std::min(window->Scroll.y, kept_scroll) + visible - content;
  if (kept_scroll <= 0 || missing <= 0) return content > visible;
  ImGui::Dummy(ImVec2(0, std::ceil(missing) + 1));
  return true;
}

}  // namespace

const CoveredFilesLayout& lay_out_covered_files(SessionView& view, float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float gap = style.ItemSpacing.x;
  const float line_gap = style.ItemSpacing.y;
  const SessionView::CoveredLayoutKey key{width, gap, line_gap, view.all_covered_files_shown};
  CoveredFilesLayout& out = view.covered_layout;
  if (view.covered_layout_of == key) return out;
  view.covered_layout_of = key;
  out = CoveredFilesLayout{};
  const auto& files = view.covered_files;
  if (files.empty()) return out;
  const FontRef mono = font(TextStyle::Monospace);
  const FontRef body = font(TextStyle::Body);
  out.chip_height = 2 * kChipPadY + std::max(mono.size, body.size);
  if (view.chip_widths.size() != files.size()) {
    view.chip_widths.clear();
    for (const CoveredFile& f : files) {
      view.chip_widths.push_back(2 * kChipPadX + text_size(f.name, mono).x + gap +
                                 text_size(byte_size_text(f.byte_size), body).x);
    }
  }
  // The chips flow left to right in rows; a chip is at most a row wide (its
  // name gives way to its size).
  const float row_w = std::max(0.0f, width - kIndent);
  float x = 0;
  float y = 0;
  int row = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const float w = std::min(view.chip_widths[i], row_w);
    if (x > 0 && x + w > row_w) {
      x = 0;
      y += out.chip_height + line_gap;
      if (++row == kFoldedChipRows && !view.all_covered_files_shown) {
        out.folded = true;
        break;
      }
    }
    out.chips.push_back(ChipPlace{i, x, y, w});
    x += w + gap;
  }
  const float chips_h = out.folded ? y - line_gap : y + out.chip_height;
  // The parts stand one below the other as the toolkit's layout puts items:
  // each followed by the item spacing, on whole points.
  out.heading_top = 18;
  out.chips_top = out.heading_top + std::floor(kCoveredHeadingSize + line_gap) + 9;
  float end = out.chips_top + std::floor(chips_h + line_gap);
  // More rows than the first few: a toggle between them and all of them, so
  // that the panel below stays within reach.
  if (out.folded || (view.all_covered_files_shown && row >= kFoldedChipRows)) {
    out.toggle_top = end;
    end += std::floor(themed_button_size("Show fewer files", false).y + line_gap);
  }
  out.height = end;
  return out;
}

void covered_files_block(const Palette& p, SessionView& view, const CoveredFilesLayout& layout) {
  if (view.covered_files.empty()) return;
  const auto& files = view.covered_files;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + layout.heading_top));
  ImGui::Indent(kIndent);
  const std::size_t count = files.size();
  caps_label(p,
             fmt::format("Covered by this history \u2014 {} file{}", count, count == 1 ? "" : "s"),
             tint(p.ink, 0.5f), kCoveredHeadingSize);
  item_tooltip(
      "Every file the signed history has ever touched \u2014 not a live scan of the folder.");
  ImGui::Unindent(kIndent);

  const FontRef mono = font(TextStyle::Monospace);
  const FontRef body = font(TextStyle::Body);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const float chip_h = layout.chip_height;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float left = origin.x + kIndent;
  const float top = origin.y + layout.chips_top;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Color stroke = tint(p.ink, 0.18f);
  for (const ChipPlace& place : layout.chips) {
    const ImVec2 min(left + place.x, top + place.y);
    const ImVec2 max(min.x + place.w, min.y + chip_h);
    if (max.y < window->ClipRect.Min.y || min.y > window->ClipRect.Max.y) continue;
    const CoveredFile& file = files[place.file];
    const float w = place.w;
    dl->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                im_color(stroke), 0.0f, 0, 1.0f);
    const float cy = min.y + chip_h / 2;
    const std::string size = byte_size_text(file.byte_size);
    const float size_w = text_size(size, body).x;
    const ImVec2 name_at(min.x + kChipPadX, cy - mono.size / 2);
    // The name gives way only when the chip was narrowed to the row: at its
    // own width it holds the name whole, whatever the rounding of the sum.
    const float name_room = w < view.chip_widths[place.file]
                                ? std::max(0.0f, w - 2 * kChipPadX - gap - size_w)
                                : FLT_MAX;
    const PaintedLine name =
        paint_line("chip-name", file.name, mono, tint(p.ink, 0.98f), name_at, name_room);
    paint_line("chip-size", size, body, tint(p.ink, 0.5f),
               ImVec2(name.max.x + gap, cy - body.size / 2), size_w);
    ItemRecord rec = make_record("chip", "covered-file", min, max, file.name, stroke);
    const bool hovered = pointer_over(min, max);
    if (hovered || item_recorder() != nullptr) {
      rec.tooltip =
          fmt::format("{}\nLast signed {}", file.local_path, relative_time_text(file.last_signed));
      if (hovered) show_tooltip(rec.tooltip);
    }
    record_item(std::move(rec));
  }
  if (layout.toggle_top) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + *layout.toggle_top));
    ImGui::Indent(kIndent);
    const std::string toggle = layout.folded ? fmt::format("Show all {} files", files.size())
                                             : std::string("Show fewer files");
    if (secondary_button(p, toggle, "covered-files-toggle").clicked) {
      view.all_covered_files_shown = layout.folded;
    }
    ImGui::Unindent(kIndent);
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + layout.height));
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + layout.height));
}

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
  if (h > 36) {
    dl->AddLine(ImVec2(std::floor(cx) + 0.5f, y + 36), ImVec2(std::floor(cx) + 0.5f, y + h),
                im_color(tint(p.ink, p.hairline)), 1.0f);
  }
  // The text column.
  const float col_x = x + 48;
  const float col_w = std::max(w_after - 74, 0.0f);
  float line_y = y + 3;
  const FontRef entry = font(TextStyle::Entry);
  const FontRef meta = font(TextStyle::Meta);
  const FontRef body = font(TextStyle::Body);
  const FontRef mono = font(TextStyle::Monospace);
  std::string_view tip = row.hover;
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

bool show_session_history(App& app, SessionView& view, const ProjectState& state,
                          const std::string& folder) {
  const Palette& p = app.palette;
  const CoveredFilesLayout& covered = lay_out_covered_files(view, ImGui::GetContentRegionAvail().x);
  keep_panel_in_place(app.session_page.panel_place, view, folder, covered.height);
  covered_files_block(p, view, covered);
  add_space(18);
  sign_take_frame(app, view, state, folder);
  add_space(18);
  history_heading(p);
  add_space(14);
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
  ImGui::Dummy(ImVec2(0, 0));
  return keep_room_to_scroll(app.session_page.panel_place.kept_scroll);
}

}  // namespace kestrove::gui
