/*
 * Draws the page of registered sessions: a heading, then a scrolling table, the empty catalogue,
 * or nothing below the rule while the list is still null. The header row and the table rows work
 * out the same width and column offsets, so the captions stand over their cells. A row takes its
 * space and its click first, then asks the status cache for its check and draws what that gives so
 * far. The cache starts its checks once the rows in view have asked. A click travels up in
 * `clicked`, and the page changes only after the table is drawn.
 */
#include "views/all_sessions_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "icons/icons.h"
#include "jobs/verification_jobs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/empty_catalogue.h"
#include "views/page_rules.h"
#include "views/view_widgets.h"

namespace kestrove::gui {

namespace {

// Left free on both sides: Indent takes it on the left, and the rows subtract it again from the
// width that remains.
constexpr float kPageInset = 26;
constexpr float kHeaderHeight = 26;
// N is session_column_width. In the 380 points beside it the last save takes 16 to 166, the
// history 182 to 342 and the arrow 358 to 374.
constexpr float kLastSaveOffset = 16;  // from N
constexpr float kHistoryOffset = 182;  // from N
constexpr float kArrowOffset = 358;    // from N
constexpr float kCellTop = 14;
constexpr float kSecondLineTop = 20.5f;  // (58 − 17) / 2
constexpr float kArrowTop = 21;          // (58 − 16) / 2
constexpr float kChipLetterSpacing = 0.95f;

constexpr const char* kCatalogueParagraph =
    "Every save is stamped with your signature the moment it lands. If anyone ever questions "
    "where the work came from, the history answers for you.";

// Lays out what `draw` adds from `pos`, clipped to [min, max].
template <class F>
void in_cell(ImVec2 pos, ImVec2 clip_min, ImVec2 clip_max, F draw) {
  // The clip is intersected with the one in force, so a row half scrolled out of view still draws
  // nothing outside the table.
  ImGui::PushClipRect(clip_min, clip_max, true);
  ImGui::SetCursorScreenPos(pos);
  // Inside the group each new line starts at pos.x; without it a cell's second line would fall
  // back to the window's indent.
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  ImGui::PopClipRect();
}

// Adds up the letters one by one, with a gap between them but none after the last: six letters get
// 5 × 0.95 = 4.75 points on top of their own widths.
float chip_text_width(const std::string& upper) {
  const FontRef f = font(FontFace::Regular, 10.5f);
  float w = 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < upper.size();) {
    char32_t cp = 0;
    std::size_t n = utf8_decode(upper, i, &cp);
    // Bytes that don't decode count as a letter of one byte; a step of 0 would never leave the
    // loop.
    if (n == 0) n = 1;
    w += text_size(std::string_view(upper).substr(i, n), f).x;
    ++chars;
    i += n;
  }
  if (chars > 1) w += kChipLetterSpacing * static_cast<float>(chars - 1);
  return w;
}

// The DAW chip: the name upper-cased in a tinted box (margins 6/6/2/2),
// centred on a line `line_height` tall that starts at the cursor.
void daw_chip(const Palette& p, const std::string& upper, float line_height) {
  const FontRef f = font(FontFace::Regular, 10.5f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float box_h = 2 + f.size + 2;
  // At a font size of 10.5 the box is 14.5 tall; a shorter line gets it at the line's top, not
  // above it.
  const ImVec2 min(at.x, at.y + std::max(0.0f, (line_height - box_h) / 2));
  const ImVec2 max(min.x + 6 + chip_text_width(upper) + 6, min.y + box_h);
  const Color fill = tint(p.ink, 0.08f);
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, im_color(fill));
  record_item(make_record("chip", "daw-chip", min, max, upper, fill));
  ImGui::SetCursorScreenPos(ImVec2(min.x + 6, min.y + 2));
  spaced_label(upper, f, tint(p.ink, 0.68f), kChipLetterSpacing);
}

// The chip keeps its whole width and the name gives way. With n = 300 and chip text 40 wide, c is
// 40 + 12 + 6 = 58 and the name is cut at 242. The path on the second line has all of n.
void name_and_path(const Palette& p, const RegistryEntry& row, float n,
                   const std::optional<std::string>& daw) {
  const FontRef name_font = font(TextStyle::Row);
  const std::string name = session_display_name(row.title, row.project_path);
  if (daw) {
    const std::string upper = upper_case_text(*daw);
    const float c = chip_text_width(upper) + 12 + 6;
    const ImVec2 line = ImGui::GetCursorScreenPos();
    cut_label(name, name_font, p.ink, std::max(n - c, 0.0f));
    ImGui::SameLine(0, 6);
    daw_chip(p, upper, name_font.size);
    // daw_chip has moved the cursor by the chip's margins, so the path's line is placed by hand:
    // back at the cell's left edge, one name line and the usual spacing down.
    ImGui::SetCursorScreenPos(
        ImVec2(line.x, line.y + name_font.size + ImGui::GetStyle().ItemSpacing.y));
  } else {
    cut_label(name, name_font, p.ink, n);
  }
  cut_label(lossy_utf8(row.project_path), font(TextStyle::Monospace), tint(p.ink, 0.48f), n);
}

}  // namespace

// A row 1000 wide gives 620. Below 500 the column stays at 120 while the others keep their offsets
// from it, so they can run past the row's right edge.
float session_column_width(float row_width) { return std::max(row_width - 380, 120.0f); }

// A check holds either the failure's text, returned as it is, or a status. Without a timestamp the
// entry count isn't looked at. A count of 1 reads "1 signed entry"; 0 and 2 read "entries".
std::string all_sessions_row_hover(const SessionCheck& check) {
  if (const auto* failure = std::get_if<std::string>(&check)) return *failure;
  const auto& status = std::get<SessionFolderStatus>(check);
  if (!status.last_timestamp) return "No takes signed yet";
  return "Exact: " + local_date_time_text(*status.last_timestamp) + " \u00b7 " +
         std::to_string(status.entry_count) + " signed " +
         (status.entry_count == 1 ? "entry" : "entries");
}

void show_catalogue_heading(const Palette& p, bool has_rows) {
  ImGui::Indent(kPageInset);
  ImGui::BeginGroup();
  caps_label(p, "Your catalogue", p.accent, 11);
  add_space(3);
  label("Sessions", font(TextStyle::Heading), p.ink);
  if (has_rows) {
    add_space(6);
    WidthLimit limit(600);
    wrapped_label(kCatalogueParagraph, font(TextStyle::Body), tint(p.ink, 0.63f));
  }
  ImGui::EndGroup();
  ImGui::Unindent(kPageInset);
}

void all_sessions_header_row(const Palette& p) {
  ImGui::Indent(kPageInset);
  // Indent has already taken the left inset from the available width, so only the right one comes
  // off here. all_sessions_row must use the same sum, or the captions would leave their columns.
  const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x - kPageInset);
  const float n = session_column_width(w);
  const Response r = allocate("sessions-header", ImVec2(w, kHeaderHeight), Sense::Hover);
  const FontRef f = font(FontFace::Regular, 11);
  const Color color = tint(p.ink, 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const auto& [caption, offset] : {std::pair<const char*, float>{"SESSION", 0.0f},
                                        {"LAST SAVE", n + kLastSaveOffset},
                                        {"HISTORY", n + kHistoryOffset}}) {
    const ImVec2 at(r.min.x + offset, r.min.y + (kHeaderHeight - f.size) / 2);
    if (r.visible) dl->AddText(f.font, f.size, at, im_color(color), caption);
    ItemRecord rec =
        make_record("caption", caption, at, ImVec2(at.x + text_size(caption, f).x, at.y + f.size),
                    caption, color);
    rec.font_size = f.size;
    record_item(std::move(rec));
  }
  const Color rule = tint(p.ink, p.divider);
  if (r.visible) dl->AddRectFilled(ImVec2(r.min.x, r.max.y - 2), r.max, im_color(rule));
  record_item(make_record("rule", "header-rule", ImVec2(r.min.x, r.max.y - 2), r.max, "", rule));
  ImGui::Unindent(kPageInset);
}

// allocate reserves the whole row and reports its click; the cells are then drawn over that space
// by moving the cursor. `clicked` is set here but never cleared, so the caller starts with it
// empty.
void all_sessions_row(const Palette& p, const RegistryEntry& row, SessionStatusCache& statuses,
                      std::optional<std::string>& clicked) {
  ImGui::Indent(kPageInset);
  const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x - kPageInset);
  const float n = session_column_width(w);
  const Response r = allocate("session-row", ImVec2(w, kAllSessionsRowHeight), Sense::Click);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ItemRecord rec =
      make_record("row", "session-row", r.min, r.max, lossy_utf8(row.project_path), p.ink);
  rec.visible = r.visible;
  rec.enabled = r.enabled;
  record_item(std::move(rec));
  // A click counts whatever the check found, and for a row out of view too.
  if (r.clicked && r.enabled) clicked = row.project_path;
  // Leaving here keeps rows out of view from asking the cache for a check.
  if (!r.visible) {
    ImGui::Unindent(kPageInset);
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.min, r.max, im_color(tint(p.ink, 0.055f)));

  const SessionCheck* check = statuses.status(row);
  if (check != nullptr) item_tooltip(all_sessions_row_hover(*check));
  // Three cases follow: `check` is null, and the row shows just its name and path; it holds a
  // status; or it holds a failure's text, for which get_if gives null.
  const SessionFolderStatus* status =
      check != nullptr ? std::get_if<SessionFolderStatus>(check) : nullptr;
  const bool failed = check != nullptr && status == nullptr;

  // Session column.
  in_cell(ImVec2(r.min.x, r.min.y + kCellTop), r.min, ImVec2(r.min.x + n, r.max.y), [&] {
    name_and_path(p, row, n, status != nullptr ? status->last_daw_name : std::nullopt);
  });
  const float history_x = r.min.x + n + kHistoryOffset;
  const ImVec2 history_max(history_x + 160, r.max.y);
  if (status != nullptr) {
    const float last_x = r.min.x + n + kLastSaveOffset;
    in_cell(ImVec2(last_x, r.min.y + kSecondLineTop), ImVec2(last_x, r.min.y),
            ImVec2(last_x + 150, r.max.y), [&] {
              label(status->last_timestamp ? relative_time_text(*status->last_timestamp) : "never",
                    font(TextStyle::Body), tint(p.ink, 0.86f));
            });
    in_cell(ImVec2(history_x, r.min.y + kSecondLineTop), ImVec2(history_x, r.min.y), history_max,
            [&] {
              icon_label(IconKind::ShieldCheck, 15, tint(p.ink, 0.78f));
              ImGui::SameLine(0, 6);
              const std::string takes = std::to_string(status->take_count) +
                                        (status->take_count == 1 ? " take" : " takes") + " signed";
              label(takes, font(FontFace::Regular, 13.5f), tint(p.ink, 0.86f));
            });
    const ImVec2 arrow_min(r.min.x + n + kArrowOffset, r.min.y + kArrowTop);
    const ImVec2 arrow_max(arrow_min.x + 16, arrow_min.y + 16);
    paint_icon(dl, IconKind::ChevronRight, arrow_min, arrow_max, tint(p.ink, 0.32f));
    record_item(make_record("icon", "arrow", arrow_min, arrow_max, "", tint(p.ink, 0.32f)));
  } else if (failed) {
    // The cell reads the same for each failure; the failure's own text is in the hover.
    in_cell(ImVec2(history_x, r.min.y + kSecondLineTop), ImVec2(history_x, r.min.y), history_max,
            [&] {
              icon_label(IconKind::Warning, 15, p.warn);
              ImGui::SameLine(0, 6);
              label("Folder moved", font(FontFace::ExtraBold, 13.5f), p.warn);
            });
  }
  // Half a point up, the 1-point line fills the row's last point instead of straddling its edge.
  dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f),
              im_color(tint(p.ink, p.hairline)), 1.0f);
  // The cells have moved the cursor; back at the row's end, each row advances by the same height,
  // which the clipper counts on.
  ImGui::SetCursorScreenPos(after);
  ImGui::Unindent(kPageInset);
}

void show_all_sessions_table(const Palette& p, const std::vector<RegistryEntry>& rows,
                             SessionStatusCache& statuses, std::optional<std::string>& clicked) {
  add_space(10);
  all_sessions_header_row(p);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()),
                kAllSessionsRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // Each row allocates the same id, "session-row"; the index keeps them apart.
      ImGui::PushID(i);
      all_sessions_row(p, rows[static_cast<std::size_t>(i)], statuses, clicked);
      ImGui::PopID();
    }
  }
  clipper.End();
  statuses.start_checks();
}

void show_all_sessions_page(App& app) {
  const Palette p = app.palette;
  std::optional<std::string> clicked;
  // Null until the registry's first read arrives: then neither the table
  // nor the empty catalogue shows. A registry that can't be read lists
  // nothing.
  const std::vector<RegistryEntry>* rows = app.registered_sessions.sessions();
  const bool has_rows = rows != nullptr && !rows->empty();
  add_space(22);
  show_catalogue_heading(p, has_rows);
  add_space(16);
  draw_indented_rule(p);
  if (has_rows) {
    if (ImGui::BeginChild("##all-sessions-scroll")) {
      show_all_sessions_table(p, *rows, app.session_statuses, clicked);
    }
    // EndChild is due even when BeginChild returned false.
    ImGui::EndChild();
  } else if (rows != nullptr) {
    add_space(8);
    show_empty_catalogue(app);
  }
  // `clicked` owns its copy of the folder, so nothing here leans on `rows`. Clearing app.status
  // keeps its content from following to the session's page.
  if (clicked) {
    app.page = Page::session(std::move(*clicked));
    app.status.reset();
  }
}

}  // namespace kestrove::gui
