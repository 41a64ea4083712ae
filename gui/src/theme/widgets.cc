/*
 * Draws rectangular buttons, capital-letter captions and two-line choice cards, and hands presses
 * back to the caller in the frame they happen. Buttons and cards follow one path: measure, reserve
 * the rectangle with allocate, paint from the Response it returns if visible, then log an
 * ItemRecord if a recorder is installed. The secondary and danger buttons just fill in a
 * ButtonLook and go through themed_button, while the caption goes through spaced_label. No state
 * is kept here between frames, so a card's selection comes from the caller on each call.
 */
#include "theme/widgets.h"

#include <imgui_internal.h>

#include <algorithm>

#include "core/unicode_text.h"
#include "theme/fonts.h"
#include "theme/style.h"

namespace kestrove::gui {

namespace {

constexpr float kButtonPadX = 14;
constexpr float kButtonPadY = 8;
constexpr float kIconSize = 15;
// The icon's 15 plus a gap of 6 before the text, so it has to change along with kIconSize.
constexpr float kIconWithGap = 21;
constexpr float kMinHeight = 35;

// Fill and outline fade in a disabled scope as the text and icon do.
void fill_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, Color c) {
  if (c.a != 0) dl->AddRectFilled(a, b, faded_color(c));
}

// Outline with the stroke lying inside the rectangle's edge.
void outline_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, const Stroke& s) {
  if (s.color.a == 0 || s.width <= 0) return;
  // Half of a stroke falls on each side of its path, so the path moves in by half the width: 0.5
  // for a stroke of 1.
  const float h = s.width / 2;
  dl->AddRect(ImVec2(a.x + h, a.y + h), ImVec2(b.x - h, b.y - h), faded_color(s.color), 0.0f, 0,
              s.width);
}

}  // namespace

// A 40 by 15 text with an icon gives 40 + 28 + 21 = 89 wide, and 35 high because 15 + 16 = 31 is
// under the minimum. Full width is not considered here; themed_button widens the result itself.
ImVec2 themed_button_size(std::string_view text, bool with_icon) {
  const ImVec2 ts = text_size(text, font(TextStyle::Button));
  return ImVec2(ts.x + 2 * kButtonPadX + (with_icon ? kIconWithGap : 0),
                std::max(ts.y + 2 * kButtonPadY, kMinHeight));
}

Response themed_button(std::string_view text, const ButtonLook& look, std::string_view id) {
  const FontRef f = font(TextStyle::Button);
  const ImVec2 ts = text_size(text, f);
  const float iw = look.icon ? kIconWithGap : 0;
  const ImVec2 size = themed_button_size(text, look.icon.has_value());
  float width = size.x;
  if (look.full_width) width = std::max(width, ImGui::GetContentRegionAvail().x);
  const float height = size.y;
  // Without an id the text serves as one, so buttons sharing a text in the same id scope need ids
  // of their own.
  const std::string_view key = id.empty() ? text : id;
  Response r = allocate(key, ImVec2(width, height), Sense::Click);
  // take_single_press must come last in this test: it notes the press as this frame's when it
  // takes it, so it may run only for a real click on a counts-once button.
  if (r.clicked && look.counts_once && !take_single_press()) r.clicked = false;
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Color fill = look.fill;
    if (r.enabled) {
      if (r.held) {
        fill = look.pressed_fill;
      } else if (r.hovered) {
        fill = look.hover_fill;
      }
    }
    fill_rect(dl, r.min, r.max, fill);
    if (look.outlined) outline_rect(dl, r.min, r.max, look.outline);
    // Icon and text are centred as one block: in a button from 0 to 200, a 40 wide text with an
    // icon starts at 100 - 61 / 2 = 69.5.
    float x = look.full_width ? (r.min.x + r.max.x) / 2 - (ts.x + iw) / 2 : r.min.x + kButtonPadX;
    const float cy = (r.min.y + r.max.y) / 2;
    if (look.icon) {
      paint_icon(dl, *look.icon, ImVec2(x, cy - kIconSize / 2),
                 ImVec2(x + kIconSize, cy + kIconSize / 2), look.text_color);
      x += kIconWithGap;
    }
    if (!text.empty()) {
      dl->AddText(f.font, f.size, ImVec2(x, cy - ts.y / 2), faded_color(look.text_color),
                  text.data(), text.data() + text.size());
    }
  }
  if (item_recorder()) {
    ItemRecord rec;
    rec.kind = "button";
    rec.id = std::string(key);
    rec.text = std::string(text);
    rec.min = r.min;
    rec.max = r.max;
    rec.color = faded_palette_color(look.text_color);
    rec.enabled = r.enabled;
    rec.visible = r.visible;
    // Written out rather than found with face_of, so a change of the Button style's face has to be
    // repeated here.
    rec.face = FontFace::ExtraBold;
    rec.font_size = f.size;
    record_item(std::move(rec));
  }
  // A disabled item never reports a click.
  if (!r.enabled) r.clicked = false;
  return r;
}

Response secondary_button(const Palette& p, std::string_view text, std::string_view id) {
  ButtonLook look;
  look.text_color = p.ink;
  look.hover_fill = tint(p.ink, p.btn_hover);
  look.pressed_fill = tint(p.ink, p.btn_active);
  look.outlined = true;
  look.outline = Stroke{1, tint(p.ink, p.divider)};
  return themed_button(text, look, id);
}

Response danger_button(const Palette& p, std::string_view text, std::string_view id) {
  ButtonLook look;
  look.text_color = p.warn;
  look.hover_fill = tint(p.accent, 0.14f);
  look.pressed_fill = tint(p.accent, 0.22f);
  look.outlined = true;
  look.outline = Stroke{1, tint(p.warn, 0.38f)};
  return themed_button(text, look, id);
}

Response caps_label(const Palette& p, std::string_view text, Color color, float size) {
  // The weight follows from an exact colour match, so a tinted accent or warn gets the regular
  // face.
  const bool strong = color == p.accent || color == p.warn;
  const FontRef f = font(strong ? FontFace::ExtraBold : FontFace::Regular, size);
  // The item log receives the upper-case text, so a search of the log must use that form.
  return spaced_label(upper_case_text(text), f, color, 1.4f);
}

bool choice_card(const Palette& p, bool selected, std::string_view title, std::string_view subtitle,
                 std::string_view id) {
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const std::string_view key = id.empty() ? title : id;
  Response r = allocate(key, ImVec2(width, 58), Sense::Click);
  std::string cut_text;  // the whole of the lines that were cut
  if (r.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Color fill{0, 0, 0, 0};
    Color outline = tint(p.ink, 0.15f);
    if (selected) {
      fill = tint(p.accent, 0.1f);
      outline = p.accent;
    } else if (r.hovered) {
      fill = tint(p.ink, 0.04f);
      outline = tint(p.ink, 0.25f);
    }
    fill_rect(dl, r.min, r.max, fill);
    outline_rect(dl, r.min, r.max, Stroke{1, outline});
    // Title and subtitle stacked in the inner area (12 left and right, 9 top
    // and bottom), clipped to it.
    const ImVec2 inner_min(r.min.x + 12, r.min.y + 9);
    const ImVec2 inner_max(r.max.x - 12, r.max.y - 9);
    // Passing true intersects with the clip already in force, so a card partly scrolled out of
    // view does not paint beyond its window.
    dl->PushClipRect(inner_min, inner_max, true);
    const FontRef tf = font(FontFace::ExtraBold, 15);
    const FontRef sf = font(TextStyle::Meta);
    // Each line is cut with an ellipsis to the inner width; hovering the card
    // shows the whole of a cut line.
    const float inner_w = std::max(0.0f, inner_max.x - inner_min.x);
    const std::string shown_title = fit_with_ellipsis(title, tf, inner_w);
    const std::string shown_subtitle = fit_with_ellipsis(subtitle, sf, inner_w);
    // An empty range is skipped: the painter would measure a null one with strlen.
    if (!shown_title.empty()) {
      dl->AddText(tf.font, tf.size, inner_min, faded_color(p.ink), shown_title.data(),
                  shown_title.data() + shown_title.size());
    }
    const float sub_y = inner_min.y + tf.size + ImGui::GetStyle().ItemSpacing.y / 2;
    if (!shown_subtitle.empty()) {
      dl->AddText(sf.font, sf.size, ImVec2(inner_min.x, sub_y), faded_color(tint(p.ink, 0.68f)),
                  shown_subtitle.data(), shown_subtitle.data() + shown_subtitle.size());
    }
    dl->PopClipRect();
    // Comparing texts also catches a line that fits but holds a tab or line break, since
    // fit_with_ellipsis turns those into spaces; its original then shows on hover too.
    if (shown_title != title || shown_subtitle != subtitle) {
      cut_text = shown_title != title ? std::string(title) : std::string();
      if (shown_subtitle != subtitle) {
        if (!cut_text.empty()) cut_text += '\n';
        cut_text += subtitle;
      }
    }
  }
  // Logged after PopClipRect, so record_item notes the surrounding clip rectangle and not the
  // card's inner area.
  if (item_recorder()) {
    ItemRecord rec;
    rec.kind = "card";
    rec.id = std::string(key);
    rec.text = std::string(title) + "\n" + std::string(subtitle);
    rec.min = r.min;
    rec.max = r.max;
    rec.color = faded_palette_color(selected ? p.accent : p.ink);
    rec.enabled = r.enabled;
    rec.visible = r.visible;
    record_item(std::move(rec));
  }
  // Must follow record_item, because item_tooltip attaches its text to the record logged last;
  // earlier, it would land on the item before this card.
  if (!cut_text.empty()) item_tooltip(cut_text);
  return r.enabled && r.clicked;
}

}  // namespace kestrove::gui
