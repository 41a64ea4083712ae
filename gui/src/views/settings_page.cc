/*
 * Draws the settings page as a stack of blocks and stores the choices made in it. A SettingsRow
 * lives for one block, so the braces in the body mark where a column starts and ends. A toggle
 * lets ImGui edit a local copy of its setting; when that changes, the new value goes into the App,
 * the settings are saved and another frame is requested. The theme section is handed to
 * theme_picker, which gets the column's inner width.
 */
#include "views/settings_page.h"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "app/app.h"
#include "app/frame.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/page_layout.h"
#include "views/theme_picker.h"

namespace kestrove::gui {

namespace {

// A settings row: the margin, then a column of the page's content width.
class SettingsRow {
 public:
  // The clamp matters on a page narrower than the two margins: 40 points would leave -12 and give
  // 0, while 600 leave 548.
  explicit SettingsRow(float width)
      : column_(std::max(width - 2 * kSettingsMargin, 0.0f), kSettingsMargin) {}
  float width() const { return column_.width(); }

 private:
  FixedColumn column_;
};

void draw_rule(const Palette& p) { top_edge_rule(tint(p.ink, p.divider), 2); }

void muted_paragraph(std::string_view text, const Palette& p) {
  wrapped_label(text, font(TextStyle::Body), tint(p.ink, lifted(p.text_3)));
}

// A tick box without text, bound to `value` for this frame; true when it
// changed. Its hover text is `hover`.
bool tick_box(const char* id, bool& value, std::string_view hover, const Palette& p) {
  const bool changed = ImGui::Checkbox(id, &value);
  outline_item_state(p);
  // The rectangle is that of the last item submitted, so no other item may come between the
  // checkbox and this call. ImGui has already written a click into `value`, so the recorded state
  // is the new one.
  record_item(make_record("checkbox", id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                          value ? "on" : "off", p.ink));
  item_tooltip(hover);
  return changed;
}

void behaviour_section(App& app, const Palette& p) {
  caps_label(p, "Behaviour", tint(p.ink, lifted(p.label)), 11);
  vspace(10);

  // Follow the system: the box, then its two lines.
  bool follow = app.app_config.follow_system;
  const bool follow_changed = tick_box(
      "##follow-system", follow,
      "Uses your chosen light theme by day and dark theme by night, following the operating "
      "system.",
      p);
  ImGui::SameLine(0, 10);
  // The group holds both lines at the same left edge; without it the second would start back at
  // the column's edge, under the box.
  ImGui::BeginGroup();
  label("Follow the system", font(TextStyle::Body), p.ink);
  vspace(2);
  wrapped_label("Switch between a light and a dark theme when the OS does.", font(TextStyle::Small),
                tint(p.ink, lifted(p.text_3)));
  ImGui::EndGroup();
  if (follow_changed) {
    // The new value goes in first, because save_settings writes app_config as it stands and
    // follow_system_theme is handed nothing but the App.
    app.app_config.follow_system = follow;
    save_settings(app);
    follow_system_theme(app);
    request_repaint();  // the theme may have changed after the page's top was drawn
  }

  vspace(12);
  bool mark = app.app_config.mark_unsigned_in_sidebar;
  const bool mark_changed = tick_box(
      "##mark-unsigned", mark,
      "Not shown in the sidebar yet \u2014 this saves the preference for when it is (needs the "
      "same unsigned-work detection the Overview dashboard's attention queue will eventually "
      "use).",
      p);
  ImGui::SameLine(0, 10);
  // SameLine submits no item, so this still measures the tick box.
  const float box_h = ImGui::GetItemRectSize().y;
  // Centres the single line of text on the box: a box 24 high with 14-point text moves the label
  // down 5. Text taller than the box is not moved up.
  ImGui::SetCursorScreenPos(ImVec2(
      ImGui::GetCursorScreenPos().x,
      ImGui::GetCursorScreenPos().y + std::max(0.0f, (box_h - font(TextStyle::Body).size) / 2)));
  label("Mark unsigned work in the sidebar", font(TextStyle::Body), p.ink);
  if (mark_changed) {
    app.app_config.mark_unsigned_in_sidebar = mark;
    save_settings(app);
    request_repaint();
  }
}

void theme_limits_note(const Palette& p) {
  caps_label(p, "What a theme can't change", tint(p.ink, lifted(p.label)), 11);
  vspace(10);
  muted_paragraph(
      "Layout, type, spacing, square corners and the 2px rules are fixed. Every theme keeps one "
      "accent, one warning colour, and the same contrast floor \u2014 so a warning reads as a "
      "warning on any ground, and nothing you learn in one theme has to be relearned in another.",
      p);
  vspace(12);
  top_edge_rule(tint(p.ink, p.hairline), 1);
  vspace(6);
  label("Themes live in themes.toml \u00b7 drop in your own", font(TextStyle::Monospace),
        tint(p.ink, lifted(p.faint)));
}

}  // namespace

void save_settings(const App& app) {
  // Without a settings folder nothing is written, and the change lives on in app_config alone.
  if (app.settings_dir) save_app_config_to(*app.settings_dir / "config.json", app.app_config);
}

void show_settings_header(float width, const Palette& p) {
  ScopedTightSpacing tight;
  {
    SettingsRow row(width);
    caps_label(p, "Settings", tint(p.ink, 0.53f), 11);
    vspace(3);
    label("Appearance", font(TextStyle::H3), p.ink);
    vspace(6);
    muted_paragraph(
        "Six looks, one layout. Structure, spacing and type never change \u2014 only the ground "
        "you're working on and the colour that marks what matters.",
        p);
  }
}

void settings_rule(float width, const Palette& p) {
  ScopedTightSpacing tight;
  SettingsRow row(width);
  draw_rule(p);
}

void show_settings_body(float width, App& app, const Palette& p) {
  ScopedTightSpacing tight;
  vspace(20);
  {
    SettingsRow row(width);
    // The cards are sized from the number passed in, so it has to be the column's width and not
    // the page's.
    theme_picker(app, row.width());
  }
  vspace(8);
  {
    SettingsRow row(width);
    draw_rule(p);
  }
  vspace(18);
  {
    SettingsRow row(width);
    behaviour_section(app, p);
  }
  vspace(18);
  {
    SettingsRow row(width);
    draw_rule(p);
  }
  vspace(18);
  {
    SettingsRow row(width);
    theme_limits_note(p);
  }
  vspace(24);
}

}  // namespace kestrove::gui
