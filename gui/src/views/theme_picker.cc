/*
 * Draws the theme cards and applies the one picked. A card measures its text, reserves a single
 * click area for the whole of it, then paints into that area through the draw list, so its
 * contents are not ImGui items. Two palettes meet in a card: the miniature uses the offered
 * theme's colours, while the frame and text use those of the theme in force. A pick is held until
 * the loop has ended, so applying it cannot change the theme halfway through the cards.
 */
#include "views/theme_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/frame.h"
#include "core/unicode_text.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"
#include "views/page_layout.h"

namespace kestrove::gui {

namespace {

// The miniature ends at 14 + 220 * 0.85 = 201, which leaves 20 points before the text. The number
// is written out, so a change to the padding, scale or miniature width has to be carried over by
// hand.
constexpr float kTextLeft = 221;    // the text column, from the card's left edge
// The text column's left edge plus 14 on the right, so a card 600 wide wraps at 365. Below a width
// of 315, kMinWrap takes over.
constexpr float kTextMargin = 235;  // the description wraps at the width less this
constexpr float kMinWrap = 80;
constexpr float kPadding = 14;   // around the card's content
constexpr float kScale = 0.85f;  // points per unit of the miniature
constexpr float kMiniWidth = 220;
constexpr float kMiniHeight = 78;
constexpr float kMiniDrawnHeight = kMiniHeight * kScale;  // 66.3
// Between two cards: the program's usual spacing between items.
constexpr float kCardGap = 8;

// The picture of the window in the card's own palette, its top-left at `o`.
void paint_miniature(ImDrawList* dl, ImVec2 o, const Palette& c) {
  // Turns miniature units into screen points: the far corner (220, 78) lands 187 right of and 66.3
  // below `o`.
  const auto at = [o](float x, float y) { return ImVec2(o.x + x * kScale, o.y + y * kScale); };
  const auto rect = [&](float x0, float y0, float x1, float y1, Color color) {
    dl->AddRectFilled(at(x0, y0), at(x1, y1), im_color(color));
  };
  // This is 178, the distance from 38 to 216, so the bar at 0.6 of it ends at 38 + 106.8 = 144.8.
  constexpr float kMain = kMiniWidth - 38 - 4;  // the main area's width inside its margins
  // Later shapes paint over earlier ones, so the ground, which covers the whole picture, has to
  // come first.
  rect(0, 0, 220, 78, c.ground);
  const ImVec2 outer_max = at(220, 78);
  dl->AddRect(ImVec2(o.x + 0.5f, o.y + 0.5f), ImVec2(outer_max.x - 0.5f, outer_max.y - 0.5f),
              im_color(tint(c.ink, 0.15f)), 0.0f, 0, 1.0f);
  rect(0, 0, 220, 12, c.header);
  rect(4, 4, 7, 8, c.accent);
  rect(11, 4.5f, 41, 7.5f, tint(c.ink, 0.7f));
  rect(0, 12, 34, 78, c.sidebar);
  rect(3, 16, 31, 22, c.accent);
  rect(3, 25, 31, 31, tint(c.ink, 0.3f));
  rect(3, 34, 31, 40, tint(c.ink, 0.3f));
  rect(38, 16, 38 + 0.6f * kMain, 21, tint(c.ink, 0.85f));
  dl->AddLine(at(38, 26), at(216, 26), im_color(tint(c.ink, c.hairline)), 1.0f);
  rect(38, 31, 216, 34, tint(c.ink, 0.4f));
  rect(38, 38, 38 + 0.75f * kMain, 41, tint(c.ink, 0.4f));
  rect(38, 66, 62, 74, c.accent);
}

// Text painted on the draw list leaves no ImGui item to take a rectangle from, so the caller
// passes the position and size it painted with.
void log_text(std::string_view id, ImVec2 min, ImVec2 size, std::string_view text, FontRef f,
              Color color) {
  if (item_recorder() == nullptr) return;
  ItemRecord rec =
      make_record("label", id, min, ImVec2(min.x + size.x, min.y + size.y), text, color);
  rec.face = face_of(f);
  rec.font_size = f.size;
  record_item(std::move(rec));
}

// One card; true when it was activated.
bool theme_card(std::string_view id, const ThemeDef& def, const App& app, float width) {
  const Palette& p = app.palette;
  const Palette card = resolve_theme(app.themes_file, id);
  // The match is on the hash of the theme's name, not on its id. While the system is followed no
  // card counts as current, so the theme in force can still be picked to end the following.
  const bool current = theme_name_hash(def.name) == p.id && !app.app_config.follow_system;

  const FontRef name_font = font(FontFace::ExtraBold, 15);
  const FontRef mark_font = font(FontFace::ExtraBold, 9.5f);
  const FontRef mono = font(TextStyle::Monospace);
  const FontRef desc_font = font(FontFace::Regular, 12);
  const float wrap = std::max(width - kTextMargin, kMinWrap);
  const ImVec2 desc_size =
      def.description.empty()
          ? ImVec2(0, 0)
          : desc_font.font->CalcTextSizeA(desc_font.size, FLT_MAX, wrap, def.description.data(),
                                          def.description.data() + def.description.size());
  const float m = mono.size;
  // The name line takes 19, then come the mode line, a gap of 6 and the description. With a mode
  // line of 11 and a description of 24 this is 60, so the miniature's 66.3 sets the card's height
  // at 94.3; a description of 36 makes it 72 and the card 100.
  const float text_h = 19 + m + 6 + desc_size.y;
  const float content_h = std::max(text_h, kMiniDrawnHeight);

  const Response r = allocate("theme-card", ImVec2(width, content_h + 2 * kPadding), Sense::Click);
  // Centres the shorter text block beside the miniature: 60 against 66.3 starts 3.15 lower.
  const float text_top = r.min.y + kPadding + (content_h - text_h) / 2;
  const ImVec2 name_pos(r.min.x + kTextLeft, text_top);
  // A name from the theme file is cut to the text column, leaving room for
  // the mark after it; hovering the card then shows it whole.
  const float mark_room = current ? 8 + text_size("CURRENT", mark_font).x : 0.0f;
  bool name_cut = false;
  const std::string name = fit_with_ellipsis(def.name, name_font, wrap - mark_room, &name_cut);
  const ImVec2 name_size = text_size(name, name_font);
  const std::string mode = upper_case_text(def.mode);
  const ImVec2 mode_pos(name_pos.x, text_top + 19);
  const ImVec2 desc_pos(name_pos.x, text_top + 19 + m + 6);
  // Placed after the name as cut, with the same 8 points that mark_room set aside, so the mark
  // stays within the text column.
  const ImVec2 mark_pos(name_pos.x + name_size.x + 8, text_top + 1.5f);
  const Color desc_color = tint(p.ink, lifted(p.text_3));
  const Color mode_color = tint(p.ink, lifted(p.faint));

  // Only the painting depends on visibility; the layout, records and tooltip call are made for a
  // card scrolled out of view too.
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (current) {
      dl->AddRectFilled(r.min, r.max, im_color(tint(p.accent, 0.08f)));
      dl->AddRectFilled(r.min, ImVec2(r.min.x + 3, r.max.y), im_color(p.accent));
    } else if (r.hovered) {
      dl->AddRectFilled(r.min, r.max, im_color(tint(p.ink, p.row_hover)));
    }
    paint_miniature(
        dl, ImVec2(r.min.x + kPadding, r.min.y + kPadding + (content_h - kMiniDrawnHeight) / 2),
        card);
    if (!name.empty()) {
      dl->AddText(name_font.font, name_font.size, name_pos, im_color(p.ink), name.data(),
                  name.data() + name.size());
    }
    if (current) {
      dl->AddText(mark_font.font, mark_font.size, mark_pos, im_color(p.accent), "CURRENT");
    }
    if (!mode.empty()) {
      dl->AddText(mono.font, mono.size, mode_pos, im_color(mode_color), mode.data(),
                  mode.data() + mode.size());
    }
    // Wraps at the width desc_size was measured with. Another width would break the lines
    // elsewhere, and the text could outgrow the height reserved for it.
    if (!def.description.empty()) {
      dl->AddText(desc_font.font, desc_font.size, desc_pos, im_color(desc_color),
                  def.description.data(), def.description.data() + def.description.size(), wrap);
    }
    dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f),
                im_color(tint(p.ink, p.hairline)), 1.0f);
  }

  // Records the full name for the card, while the "theme-name" record below holds the text as cut.
  if (item_recorder() != nullptr) {
    ItemRecord rec = make_record("card", id, r.min, r.max, def.name, current ? p.accent : p.ink);
    rec.visible = r.visible;
    record_item(std::move(rec));
  }
  const std::string_view hover = current ? kCurrentThemeHover : kSwitchThemeHover;
  item_tooltip(name_cut ? whole_text_hover(def.name, hover) : std::string(hover));
  if (item_recorder() != nullptr) {
    log_text("theme-name", name_pos, name_size, name, name_font, p.ink);
    if (current) {
      log_text("theme-current", mark_pos, text_size("CURRENT", mark_font), "CURRENT", mark_font,
               p.accent);
    }
    log_text("theme-mode", mode_pos, text_size(mode, mono), mode, mono, mode_color);
    if (!def.description.empty()) {
      log_text("theme-description", desc_pos, desc_size, def.description, desc_font, desc_color);
    }
  }
  return r.clicked;
}

}  // namespace

std::vector<std::string_view> offered_theme_ids(const ThemesFile& file) {
  std::vector<std::string_view> ids;
  for (std::string_view id : kBuiltinThemeIds) {
    // The views point at the built-in ids and not at the file's keys, so they do not depend on the
    // file staying unchanged.
    if (file.themes.count(std::string(id)) != 0) ids.push_back(id);
  }
  return ids;
}

void theme_picker(App& app, float width) {
  const Palette& p = app.palette;
  caps_label(p, "Theme", tint(p.ink, lifted(p.label)), 11);
  vspace(10);
  std::optional<std::string> activated;
  bool first = true;
  for (std::string_view id : offered_theme_ids(app.themes_file)) {
    // The gap goes before a card and not after it, so three cards have two gaps and nothing trails
    // the last.
    if (!first) vspace(kCardGap);
    first = false;
    // at() throws for a missing key, but the ids come from offered_theme_ids, which has just found
    // them in this same map.
    const ThemeDef& def = app.themes_file.themes.at(std::string(id));
    // Both ends are passed because a string_view need not end in a null. The id also keeps the
    // cards apart, as they all allocate "theme-card".
    ImGui::PushID(id.data(), id.data() + id.size());
    if (theme_card(id, def, app, width)) activated = std::string(id);
    ImGui::PopID();
  }
  if (activated) {
    // Cleared before set_theme, which saves the settings, so the file gets the new theme and the
    // end of following together.
    app.app_config.follow_system = false;
    set_theme(app, *activated);
    request_repaint();  // what was drawn before the change shows the old theme
  }
}

}  // namespace kestrove::gui
