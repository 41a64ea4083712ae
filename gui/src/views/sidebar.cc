/*
 * Lays the sidebar out from top to bottom: the heading, a scrolling session list, and a button
 * panel held to the bottom edge. The panel's height is worked out first and the list gets what is
 * left. A visible row asks the shared status cache for its last check, and once the rows are drawn
 * the cache is told to start the checks they called for. A click on a row travels back through
 * `clicked` to the caller, while the heading and the buttons change the App directly. The wizard's
 * windows come last, so a button pressed in the panel can open one in the same frame.
 */
#include "views/sidebar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "core/utf8.h"
#include "dialogs/dialog_state.h"
#include "dialogs/keep_or_split.h"
#include "dialogs/new_session_form.h"
#include "dialogs/session_dialog_support.h"
#include "icons/icons.h"
#include "jobs/session_list_jobs.h"
#include "jobs/verification_jobs.h"
#include "platform/file_dialogs.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

namespace {

constexpr float kHeadingHeight = 32;
constexpr float kRowInset = 16;
constexpr float kRowTop = 11;
constexpr float kRowLineGap = 4;  // between the name and the status line
constexpr float kPanelMarginX = 14;
constexpr float kPanelMarginY = 12;
constexpr float kButtonHeight = 35;
constexpr const char* kHeadingHover = "See every session in a full list.";
constexpr const char* kOpenExistingHover =
    "Point Kestrove at a folder that already has a signed history in it.";

// The bottom panel's height: its margins, the 2-point rule, 2 points, the
// two buttons and the 6 points between them, with the item spacing after the
// rule and after the first button.
float start_panel_height() {
  // Read from the current style, so this must be called with the item spacing the buttons will be
  // drawn with. A spacing of 8 gives 12 + 2 + 8 + 2 + 35 + 8 + 6 + 35 + 12 = 120.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  return kPanelMarginY + 2 + spacing + 2 + kButtonHeight + spacing + 6 + kButtonHeight +
         kPanelMarginY;
}

// One row's click area, its fill and rule, and its contents.
void sidebar_list_row(const RegistryEntry& row, bool current, const Palette& p,
                      SessionStatusCache& statuses, std::optional<std::string>& clicked) {
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const Response r = allocate("session-row", ImVec2(width, kSidebarRowHeight), Sense::Click);
  // The contents are drawn by moving the cursor back into the row, so the place where the next row
  // starts is kept here and restored at the end.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  // The path is drawn readably; a click hands on its bytes.
  const std::string folder_text = lossy_utf8(row.project_path);
  ItemRecord rec =
      make_record("row", "session-row", r.min, r.max, folder_text, current ? p.accent : p.ink);
  rec.visible = r.visible;
  rec.enabled = r.enabled;
  record_item(std::move(rec));
  // The name is cut to the row; hovering the row shows it whole above the
  // folder.
  const std::string name = session_display_name(row.title, row.project_path);
  bool cut = false;
  // The inset is taken off both sides: a row 240 wide leaves 208 for the name.
  const std::string shown =
      fit_with_ellipsis(name, sidebar_name_font(), width - 2 * kRowInset, &cut);
  // Comes before the contents are drawn, while the row's click area is still the last item.
  item_tooltip(cut ? whole_text_hover(name, folder_text) : folder_text);
  if (r.clicked && r.enabled) clicked = row.project_path;
  if (!r.visible) return;  // neither painted nor checked

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The current row keeps its accent fill under the mouse; the hover fill is for the others.
  if (current) {
    dl->AddRectFilled(r.min, r.max, im_color(tint(p.accent, 0.1f)));
    dl->AddRectFilled(r.min, ImVec2(r.min.x + 3, r.max.y), im_color(p.accent));
  } else if (r.hovered) {
    dl->AddRectFilled(r.min, r.max, im_color(tint(p.ink, 0.055f)));
  }
  dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f),
              im_color(tint(p.ink, p.hairline)), 1.0f);

  // Asking also notes the row for another check when its files have changed. The work itself
  // starts with start_checks, after the list's loop.
  const SessionCheck* check = statuses.status(row);
  // The status line may wrap past the row's fixed height; the clip keeps it from painting over the
  // next row.
  ImGui::PushClipRect(r.min, r.max, true);
  ImGui::SetCursorScreenPos(ImVec2(r.min.x + kRowInset, r.min.y));
  ImGui::BeginGroup();
  sidebar_row(shown, check, p);
  ImGui::EndGroup();
  ImGui::PopClipRect();
  // The contents can end at any height, but the clipper counts on rows of exactly
  // kSidebarRowHeight.
  ImGui::SetCursorScreenPos(after);
}

}  // namespace

std::string sidebar_status_text(const SessionFolderStatus& status) {
  const std::string when =
      status.last_timestamp ? relative_time_text(*status.last_timestamp) : "no saves yet";
  // A count of 0 is left out, so the time part stands alone. One take gives "1 take · " and three
  // give "3 takes · " before it; two takes without a timestamp read "2 takes · no saves yet".
  if (status.take_count == 0) return when;
  return std::to_string(status.take_count) + (status.take_count == 1 ? " take" : " takes") +
         " \u00b7 " + when;
}

void sidebar_sessions_heading(App& app) {
  const Palette& p = app.palette;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
  // The cursor has already moved in by 16, so this takes off the right margin alone: 240 points
  // become 224, then 208.
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 16);
  const Response r = allocate("sessions-heading", ImVec2(width, kHeadingHeight), Sense::Click);
  const FontRef f = font(TextStyle::H3);
  const ImVec2 text_pos(r.min.x, r.min.y + (kHeadingHeight - f.size) / 2);
  if (r.visible) {
    ImGui::GetWindowDrawList()->AddText(f.font, f.size, text_pos, im_color(p.ink), "Sessions");
  }
  ItemRecord rec = make_record("heading", "sessions-heading", r.min, r.max, "Sessions", p.ink);
  rec.face = face_of(f);
  rec.font_size = f.size;
  record_item(std::move(rec));
  item_tooltip(kHeadingHover);
  if (r.clicked && r.enabled) {
    app.page = Page::all_sessions();
    app.status.reset();
  }
}

FontRef sidebar_name_font() { return font(FontFace::SemiBold, 14.5f); }

void sidebar_row(std::string_view name, const SessionCheck* check, const Palette& p) {
  // The list sets the vertical spacing to 0, so the gap between the name and the status line is
  // put back here for this row's contents.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowLineGap));
  add_space(kRowTop);
  label(name, sidebar_name_font(), p.ink);
  // With no result yet the row shows its name alone, neither a status nor a warning.
  if (check != nullptr) {
    if (const auto* status = std::get_if<SessionFolderStatus>(check)) {
      wrapped_label(sidebar_status_text(*status), font(TextStyle::Small), tint(p.ink, 0.48f));
    } else {
      // Whatever the reason, the same badge; the reason itself is not shown.
      const FontRef f = font(FontFace::ExtraBold, text_style_def(TextStyle::Small).size);
      icon_label(IconKind::Warning, 13, p.warn);
      ImGui::SameLine(0, 5);
      label("Folder moved", f, p.warn);
    }
  }
  ImGui::PopStyleVar();
}

void sidebar_empty_note(const Palette& p) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
  label("No sessions tracked yet.", font(TextStyle::Small), tint(p.ink, 0.43f));
}

void sidebar_session_list(const std::vector<RegistryEntry>& rows,
                          const std::optional<std::string>& current_session, const Palette& p,
                          SessionStatusCache& statuses, std::optional<std::string>& clicked) {
  if (rows.empty()) {
    add_space(14);
    sidebar_empty_note(p);
    return;
  }
  // The clipper places rows by multiplying their height, so they must touch. A spacing of 8 would
  // put row 100 some 800 points away from where the clipper expects it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGuiListClipper clipper;
  // With the height given, the clipper need not measure a row first. Scrolled down by 460 points,
  // a list 230 high starts at row 460 / 46 = 10 and shows about five rows.
  clipper.Begin(static_cast<int>(rows.size()), kSidebarRowHeight);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const RegistryEntry& row = rows[static_cast<std::size_t>(i)];
      // The rows share the id "session-row"; the index keeps their clicks and hover apart, even
      // when two rows name the same folder.
      ImGui::PushID(i);
      sidebar_list_row(row, current_session && *current_session == row.project_path, p, statuses,
                       clicked);
      ImGui::PopID();
    }
  }
  clipper.End();
  ImGui::PopStyleVar();
  statuses.start_checks();
}

void open_existing_session(App& app) {
  FileDialogResult picked = file_dialogs().pick_folder(FileDialogRequest{});
  // The result has two layers: an error when the chooser failed, and inside a good result an empty
  // value when the user cancelled. The value is read only once ok() has held.
  if (!picked.ok()) {
    report_chooser_failure(app, std::nullopt, picked.error());
    return;
  }
  if (!picked.value()) return;  // cancelled
  open_existing_folder(app, *picked.value());
}

void open_existing_folder(App& app, std::filesystem::path folder) {
  app.status.reset();
  app.status_from_session_job = false;
  start_job(app.job_slot, JobResultKind::ProjectOpened, run_open_project_job, std::move(folder));
}

void sidebar_start_buttons(App& app) {
  const Palette& p = app.palette;
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // This rule, the spaces and the two buttons must add up to start_panel_height. The panel does
  // not scroll, so anything added here without changing that sum is cut off at the bottom.
  const Response rule = allocate("start-rule", ImVec2(width, 2), Sense::Hover);
  const Color rule_color = tint(p.ink, p.divider);
  if (rule.visible) {
    ImGui::GetWindowDrawList()->AddRectFilled(rule.min, rule.max, im_color(rule_color));
  }
  record_item(make_record("rule", "start-rule", rule.min, rule.max, "", rule_color));
  add_space(2);

  ButtonLook primary;
  primary.icon = IconKind::Plus;
  primary.text_color = p.on_accent;
  primary.fill = p.accent;
  primary.hover_fill = p.accent_hover;
  primary.pressed_fill = p.accent_press;
  primary.full_width = true;
  if (themed_button("New session", primary).clicked) {
    // The form shows with whatever it holds.
    app.new_session.open = true;
    request_repaint();
  }
  add_space(6);

  ButtonLook secondary;
  secondary.text_color = p.ink;
  secondary.hover_fill = tint(p.ink, p.btn_hover);
  secondary.pressed_fill = tint(p.ink, p.btn_active);
  secondary.outlined = true;
  secondary.outline = Stroke{1, tint(p.ink, p.divider)};
  secondary.full_width = true;
  // The click is kept until the tooltip has been attached, so the button is still the last item
  // then and the folder picker runs after both.
  const bool open = themed_button("Open existing", secondary).clicked;
  item_tooltip(kOpenExistingHover);
  if (open) open_existing_session(app);
}

std::optional<std::string> show_sessions_sidebar(
    App& app, const std::optional<std::string>& current_session) {
  const Palette p = app.palette;
  std::optional<std::string> clicked;
  // Null until the registry's first read arrives: then neither rows nor the
  // empty note show. A registry that can't be read lists nothing.
  const std::vector<RegistryEntry>* read = app.registered_sessions.sessions();

  add_space(14);
  sidebar_sessions_heading(app);
  add_space(10);
  ImGui::Separator();

  const float panel_h = start_panel_height();
  // BeginChild takes a height of 0 as "fill the rest" and a negative one as an offset from the
  // end, so a short window must still give at least 1. With 600 points left and a panel of 120,
  // the list gets 480.
  const float list_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - panel_h);
  if (ImGui::BeginChild("##session-list", ImVec2(0, list_h), false)) {
    if (read != nullptr)
      sidebar_session_list(*read, current_session, p, app.session_statuses, clicked);
  }
  // ImGui wants EndChild whatever BeginChild returned. After it the child itself is the last item,
  // which is what the record below measures.
  ImGui::EndChild();
  record_item(make_record("scroll", "session-list", ImGui::GetItemRectMin(),
                          ImGui::GetItemRectMax(), "", p.ink));

  // Moves the panel down to the window's bottom edge: 700 high with a panel of 120 starts it at
  // 580. The maximum keeps it from sliding up over the list when the window is too short.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), ImGui::GetWindowHeight() - panel_h));
  // The padding has to be pushed before BeginChild, which reads it, and a child without a border
  // ignores it unless AlwaysUseWindowPadding is set. Its vertical part is counted in
  // start_panel_height.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPanelMarginX, kPanelMarginY));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, im_color(p.sidebar));
  if (ImGui::BeginChild("##start-panel", ImVec2(0, panel_h), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse)) {
    sidebar_start_buttons(app);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  // The wizard's windows.
  if (app.new_session.open && show_new_session_form_dialog(app)) {
    close_dialog(app, DialogKind::NewSession);
  }
  if (app.keep_or_split.keep_or_split_open && show_keep_or_split_dialog(app)) {
    close_dialog(app, DialogKind::KeepOrSplit);
  }
  return clicked;
}

}  // namespace kestrove::gui
