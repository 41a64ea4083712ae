/*
 * Draws the alpha banner's text and the header bar at absolute screen positions, with no layout
 * rows. In the bar, a left cursor moves rightwards over logo, wordmark, tagline and brand line,
 * while a right cursor moves leftwards over the buttons and the key chip. The left side has to be
 * laid out first, because its end limits how much of the key holder's name fits. Clicks change
 * nothing here: they are returned as requests for the caller to carry out.
 */
#include "app/header.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "icons/icons.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace {

constexpr Color kWhite{255, 255, 255, 255};

void place(float x, float y) { ImGui::SetCursorScreenPos(ImVec2(x, y)); }

// A label whose box is vertically centred on `cy`, left edge at `x`.
Response label_at(float x, float cy, std::string_view text, FontRef f, Color c) {
  // Half the font size is taken as half the label's height, so text of different sizes shares one
  // centre line.
  place(x, cy - f.size / 2);
  return label(text, f, c);
}

}  // namespace

void draw_alpha_banner_label(ImVec2 min, ImVec2 max) {
  static constexpr std::string_view kText = "ALPHA RELEASE \u2014 FOR TESTING ONLY";
  const FontRef f = font(FontFace::ExtraBold, 12);
  const ImVec2 ts = text_size(kText, f);
  place((min.x + max.x - ts.x) / 2, (min.y + max.y - ts.y) / 2);
  label(kText, f, kWhite);
}

float draw_wordmark(float x, float cy, Color color) {
  struct Part {
    std::string_view text;
    FontFace face;
    float size;
  };
  // The parts are drawn in this order, each starting where the one before ended. All are centred
  // on `cy`, so a 22-point capital reaches 1.5 points further up and down than the 19-point
  // letters.
  const Part parts[] = {{"Q", FontFace::ExtraBold, 22},
                        {"UILL", FontFace::ExtraBold, 19},
                        {"C", FontFace::SemiBold, 22},
                        {"AST", FontFace::SemiBold, 19}};
  float cx = x;
  for (const Part& part : parts) {
    const FontRef f = font(part.face, part.size);
    const Response r = label_at(cx, cy, part.text, f, color);
    cx = r.max.x;
  }
  // The width actually drawn, which draw_header_bar needs to size the brand column.
  return cx - x;
}

HeaderRequests draw_header_bar(ImVec2 min, ImVec2 max, const HeaderInputs& in) {
  const Palette& p = in.palette;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float cy = (min.y + max.y) / 2;
  HeaderRequests out;

  // Left: logo, brand column, rule, brand line.
  float x = min.x + 20;
  // 25.5 is half of the 51-point box, which centres the logo on the bar.
  place(x, cy - 25.5f);
  {
    const Response r = allocate("logo", ImVec2(51, 51), Sense::Hover);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r.visible) {
      if (in.logo != nullptr && in.logo->id() != nullptr) {
        dl->AddImage(in.logo->id(), r.min, r.max);
      } else {
        // Without a texture an outline keeps the logo's place. The half-point inset keeps the
        // 1-point stroke inside the box.
        dl->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f),
                    im_color(tint(p.ink, 0.32f)), 0.0f, 0, 1.0f);
      }
    }
    // Recorded even when the box is not visible; the text is "logo" only if there is a texture to
    // draw.
    record_item(make_record("image", "logo", r.min, r.max, (in.logo && in.logo->id()) ? "logo" : "",
                            tint(p.ink, 0.32f)));
  }
  x += 51 + spacing + 12;

  // Brand column: the wordmark row (at least the interaction height), pulled
  // 4 points closer to the tagline below it.
  const FontRef small = font(TextStyle::Small);
  constexpr std::string_view kTagline = "Signed history for your sessions";
  const float row_h = 35;
  // The tagline starts at top + 31 and is small.size high, so this is the exact height of both
  // rows and centring it centres the pair.
  const float column_h = row_h - 4 + small.size;
  const float top = cy - column_h / 2;
  const float wordmark_w = draw_wordmark(x, top + row_h / 2, p.ink);
  place(x, top + row_h - 4);
  const Response tagline = label(kTagline, small, tint(p.ink, 0.58f));
  // The wider of the two rows decides where the vertical rule goes, so neither can run into it.
  const float column_w = std::max(wordmark_w, tagline.max.x - tagline.min.x);
  x += column_w + spacing + 14;

  // Vertical rule.
  place(x, cy - 10);
  {
    const Response r = allocate("rule", ImVec2(1, 20), Sense::Hover);
    if (r.visible) {
      // The line runs through the middle of the 1-point box, hence the half point.
      ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x + 0.5f, r.min.y),
                                          ImVec2(r.min.x + 0.5f, r.max.y),
                                          im_color(tint(p.ink, 0.22f)), 1.0f);
    }
    record_item(make_record("rule", "rule", r.min, r.max, "", tint(p.ink, 0.22f)));
  }
  x += 1 + spacing + 14;
  const Response brand_line =
      label_at(x, cy, "Show your work | Protect your art", small, tint(p.ink, 0.58f));
  // The key chip's name takes what is left between the brand line and the
  // chip's other parts.
  const float chip_left = brand_line.max.x + spacing + 14;

  // Right, laid out from the right edge leftwards.
  float rx = max.x - 20;
  // Reserves `width` points at the right cursor and returns their left edge, leaving one spacing
  // before the next item. Calls must therefore run from right to left. With max.x 1000 and a
  // spacing of 8, the first take(32) returns 948 and leaves rx at 940.
  auto take = [&rx, spacing](float width) {
    rx -= width;
    const float left = rx;
    rx -= spacing;
    return left;
  };

  place(take(32), cy - 16);
  if (icon_button("help", p.ink, IconKind::Help, 32, tint(p.ink, 0.55f)).clicked) {
    out.open_help = true;
  }
  item_tooltip("How signing works");
  rx -= 4;

  place(take(32), cy - 16);
  if (tile_icon_button("settings", p, IconKind::Gear, in.settings_showing).clicked) {
    out.go_to_settings = true;
  }
  item_tooltip("Appearance and settings");
  rx -= 4;

  place(take(32), cy - 16);
  const Response overview =
      tile_icon_button("overview", p, IconKind::Dashboard, in.overview_showing);
  if (overview.clicked) out.go_to_overview = true;
  item_tooltip("Everything that needs your attention, in one place.");
  // The count is empty until a summary has arrived; neither that nor a zero draws a badge.
  if (in.attention_count && *in.attention_count != 0 && overview.visible) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The badge is centred 2 points inside the button's top right corner, so it hangs over the
    // edge.
    const ImVec2 c(overview.max.x - 2, overview.min.y + 2);
    const std::string digits = fmt::format("{}", *in.attention_count);
    const FontRef bf = font(FontFace::ExtraBold, 10.5f);
    const ImVec2 ts = text_size(digits, bf);
    // A disc of radius 9 while the digits fit in it; more digits stretch it
    // sideways into a pill of the same height.
    const float half = std::max(9.0f, ts.x / 2 + 5);
    // Digits up to 8 points wide keep the disc; digits 20 points wide give a half width of 15, so
    // a badge of 30 by 18.
    const ImVec2 badge_min(c.x - half, c.y - 9);
    const ImVec2 badge_max(c.x + half, c.y + 9);
    dl->AddRectFilled(badge_min, badge_max, im_color(p.warn), 9.0f);
    dl->AddText(bf.font, bf.size, ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), im_color(kWhite),
                digits.data(), digits.data() + digits.size());
    record_item(make_record("badge", "badge", badge_min, badge_max, digits, p.warn));
  }
  rx -= 8;

  if (in.key_holder) {
    if (in.key_presence == kKeyMissing) {
      const std::string_view text = "Key missing";
      // The text is placed before its icon because the cursor moves leftwards; on screen the icon
      // comes first.
      label_at(take(text_size(text, small).x), cy, text, small, p.warn);
      item_tooltip(fmt::format(
          "No signing key for {} was found in this computer's secure storage \u2014 it may have "
          "been moved from a different machine. Use \u201cI lost my key\u201d on the session to "
          "start a new one.",
          *in.key_holder));
      place(take(14), cy - 7);
      icon_label(IconKind::Warning, 14, p.warn);
    } else if (in.key_presence == kKeyUnreadable) {
      // The keyring didn't answer (locked, unreachable): the key may well be
      // there, so this is not "missing", and its answer is what to act on.
      const std::string_view text = "Key unknown";
      label_at(take(text_size(text, small).x), cy, text, small, p.warn);
      item_tooltip(in.key_check_failure);
      place(take(14), cy - 7);
      icon_label(IconKind::Warning, 14, p.warn);
    } else {
      const std::string_view text = "Key on this machine \u00b7";
      // The name is cut to what the brand line leaves; hovering it shows it whole.
      const float others = text_size(text, small).x + spacing + 14 + spacing;
      bool cut = false;
      // `others` holds the status text, the 14-point icon and the two gaps between the chip's
      // parts, so a name of the allowed width puts the icon's left edge exactly at chip_left. With
      // rx 600, chip_left 400 and others 150, the name gets 50 points. In a narrow window the
      // difference can turn negative and is held at 0.
      const std::string name =
          fit_with_ellipsis(*in.key_holder, small, std::max(0.0f, rx - chip_left - others), &cut);
      // The name goes down first, at the far right, so that the chip reads icon, status text,
      // name.
      label_at(take(text_size(name, small).x), cy, name, small, tint(p.ink, 0.93f));
      if (cut) item_tooltip(*in.key_holder);
      label_at(take(text_size(text, small).x), cy, text, small, p.ok);
      item_tooltip(
          "Your signing key is held in this computer's secure storage. Only this machine can "
          "produce your signature.");
      place(take(14), cy - 7);
      icon_label(IconKind::Key, 14, p.ok);
    }
  }
  return out;
}

}  // namespace kestrove::gui
