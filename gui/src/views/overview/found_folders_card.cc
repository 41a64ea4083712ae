#include "views/overview/found_folders_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/app.h"
#include "core/unicode_text.h"
#include "theme/widgets.h"
#include "views/page_layout.h"
#include "views/settings_page.h"
#include "views/sidebar.h"

namespace kestrove::gui {

namespace {

constexpr float kRowGap = 8;
constexpr float kLineGap = 3;     // between a row's two lines of text
constexpr float kDawGap = 6;      // between the folder's name and its DAW
constexpr float kButtonGap = 8;   // between the two buttons
constexpr float kColumnGap = 12;  // between the text column and the buttons

constexpr std::string_view kStartText = "Start signing";
constexpr std::string_view kIgnoreText = "Ignore";

struct RowClicks {
  bool start = false;
  bool ignore = false;
};

float row_height() {
  const float text_h = font(FontFace::SemiBold, 14).size + kLineGap + font(TextStyle::Small).size;
  return std::max(text_h, themed_button_size(kStartText, false).y);
}

RowClicks found_folder_row(const FoundSessionFolder& folder, float text_width, float height,
                           const Palette& p) {
  RowClicks clicks;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const FontRef name_font = font(FontFace::SemiBold, 14);
  const FontRef small = font(TextStyle::Small);
  const FontRef mono = font(TextStyle::Monospace);
  const Color faint = tint(p.ink, lifted(p.faint));
  const float text_h = name_font.size + kLineGap + small.size;
  const float text_top = top.y + (height - text_h) / 2;

  {  // The text column: the folder's name (and DAW), then where it is.
    ImGui::SetCursorScreenPos(ImVec2(top.x, text_top));
    FixedColumn column(text_width);
    std::string daw;
    if (folder.daw) daw = upper_case_text(*folder.daw);
    const float daw_w = daw.empty() ? 0 : kDawGap + text_size(daw, mono).x;
    cut_label(folder.name, name_font, p.ink, std::max(0.0f, text_width - daw_w));
    if (!daw.empty()) {
      ImGui::SameLine(0, kDawGap);
      ImGuiWindow* w = ImGui::GetCurrentWindow();
      w->DC.CursorPos.y += (name_font.size - mono.size) / 2;
      cut_label(daw, mono, faint, std::max(0.0f, column.left() + text_width - w->DC.CursorPos.x));
    }
    ImGui::SetCursorScreenPos(ImVec2(top.x, text_top + name_font.size + kLineGap));
    cut_label(folder.path + " \u00b7 touched " + folder.touched, small, faint, text_width);
  }

  // The buttons, centred on the row's height.
  const float button_h = themed_button_size(kStartText, false).y;
  ImGui::SetCursorScreenPos(
      ImVec2(top.x + text_width + kColumnGap, top.y + (height - button_h) / 2));
  ButtonLook start;
  start.text_color = p.on_accent;
  start.fill = p.accent;
  start.hover_fill = p.accent_hover;
  start.pressed_fill = p.accent_press;
  clicks.start = themed_button(kStartText, start).clicked;
  ImGui::SameLine(0, kButtonGap);
  clicks.ignore = secondary_button(p, kIgnoreText).clicked;
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height));
  return clicks;
}

}  // namespace

bool found_untracked_card(App& app, const OverviewSummary& summary, const Palette& p) {
  caps_label(p, "Found on this machine \u2014 not being tracked", p.warn, 13.5f);
  vspace(6);
  const std::vector<FoundSessionFolder>& found = summary.found_folders;
  if (found.empty()) {
    wrapped_label(kNothingFoundText, font(TextStyle::Small), tint(p.ink, lifted(p.faint)));
    return false;
  }
  wrapped_label(
      "Session folders Kestrove recognized but isn't signing. Anything made in them has no record "
      "behind it.",
      font(TextStyle::Small), tint(p.ink, lifted(p.text_3)));
  vspace(10);

  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const float buttons = themed_button_size(kStartText, false).x +
                        themed_button_size(kIgnoreText, false).x + kButtonGap;
  const float text_width = std::max(width - buttons - kColumnGap, 0.0f);
  const float height = row_height();
  const float pitch = height + kRowGap;

  // Rows outside the visible part of the scroll area build nothing: they are
  // all as high, so the space they take is known.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float top = ImGui::GetCursorScreenPos().y;
  const float clip_top = window->ClipRect.Min.y;
  const float clip_bottom = window->ClipRect.Max.y;
  const std::size_t n = found.size();
  std::size_t first = 0;
  std::size_t last = n;  // one past the last row drawn
  if (clip_top > top) {
    first = std::min(n, static_cast<std::size_t>(std::floor((clip_top - top) / pitch)));
  }
  if (clip_bottom < top) {
    last = first;
  } else {
    last = std::min(n, static_cast<std::size_t>(std::ceil((clip_bottom - top) / pitch)) + 1);
  }
  last = std::max(first, last);

  std::optional<std::size_t> start;
  std::optional<std::size_t> ignore;
  if (first > 0) vspace(static_cast<float>(first) * pitch - kRowGap);
  for (std::size_t i = first; i < last; ++i) {
    if (i > 0) vspace(kRowGap);
    ImGui::PushID(static_cast<int>(i));
    const RowClicks clicks = found_folder_row(found[i], text_width, height, p);
    ImGui::PopID();
    if (clicks.start) start = i;
    if (clicks.ignore) ignore = i;
  }
  // The rows below the visible part: the card keeps its whole height.
  const float total = static_cast<float>(n) * pitch - kRowGap;
  const float used = ImGui::GetCursorScreenPos().y - top;
  if (total > used) vspace(total - used);

  bool discard = false;
  if (ignore) {
    app.app_config.ignored_found_paths.push_back(found[*ignore].folder);
    save_settings(app);
    discard = true;
  }
  if (start && found[*start].holds_pointer) {
    // A session's folder (one taken off the list, say): it is opened as that
    // session, its history as it is. Where there is no such history here, or
    // the pointer file can't be read, the job says so; a new session could
    // not start over the pointer file anyway.
    open_existing_folder(app, found[*start].folder);
  } else if (start) {
    app.new_session.folder = found[*start].folder;
    app.new_session.session_name = found[*start].name;
    app.new_session.credit_name.clear();
    app.new_session.open = true;
  }
  // The wizard, the opening session, or the figures without the folder.
  if (ignore || start) request_repaint();
  return discard;
}

}  // namespace kestrove::gui
