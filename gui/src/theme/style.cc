/*
 * Carries the palette over to Dear ImGui's style and draws the hover and press outline on its
 * widgets. install_text_styles writes sizes and spacing, apply_palette writes only the colour
 * table, so a theme change can repeat the second without the first. Palette colours are
 * premultiplied while ImGui expects straight alpha, so they pass through im_color on the way.
 * outline_item_state works per frame on the widget just added and also records what it drew.
 */
#include "theme/style.h"

#include <algorithm>
#include <cmath>

#include "theme/ui.h"

namespace kestrove::gui {

ImU32 im_color(Color c) {
  // With alpha 0 there is no colour to recover, and the division below would be by zero.
  if (c.a == 0) return IM_COL32(0, 0, 0, 0);
  auto straight = [a = c.a](std::uint8_t v) {
    // Undoes the premultiplication; adding half the divisor rounds to nearest. Channel 40 at alpha
    // 51 gives (10200 + 25) / 51 = 200.
    const unsigned s = (static_cast<unsigned>(v) * 255u + a / 2u) / a;
    // A channel larger than its alpha is not a valid premultiplied value and would pass 255,
    // spilling into the neighbouring channel when packed: 100 at alpha 51 gives 500.
    return std::min(s, 255u);
  };
  return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

ImVec4 im_color_vec(Color c) { return ImGui::ColorConvertU32ToFloat4(im_color(c)); }

void install_text_styles(ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(8, 8);
  style.ItemInnerSpacing = ImVec2(8, 8);
  style.FramePadding = ImVec2(14, 8);
  style.WindowPadding = ImVec2(kPopupMargin, kPopupMargin);
  style.WindowMinSize = ImVec2(1, 1);
  style.TouchExtraPadding = ImVec2(0, 0);
  style.IndentSpacing = 21;
  style.ScrollbarSize = 10;
  style.GrabMinSize = 12;
  style.WindowBorderSize = 1;
  style.ChildBorderSize = 0;
  style.PopupBorderSize = 1;
  style.FrameBorderSize = 1;
  style.TabBorderSize = 0;
  style.WindowRounding = 0;
  style.ChildRounding = 0;
  style.FrameRounding = 0;
  style.PopupRounding = 0;
  style.ScrollbarRounding = 0;
  style.GrabRounding = 0;
  style.TabRounding = 0;
  // A disabled scope fades everything in it, the themed buttons' fill,
  // outline, text and icon alike, to 0.45 of its colour.
  style.DisabledAlpha = 0.45f;
  style.AntiAliasedLines = true;
  style.AntiAliasedFill = true;
}

void apply_palette(ImGuiStyle& style, const Palette& p) {
  // Start from the toolkit's own colours for the mode.
  ImGuiStyle base;
  // The base fills in any colour index that has no `set` line below, so an index added by the
  // toolkit still gets a colour fitting the theme's mode.
  if (p.is_light) {
    ImGui::StyleColorsLight(&base);
  } else {
    ImGui::StyleColorsDark(&base);
  }
  ImVec4* c = base.Colors;
  const Color transparent{0, 0, 0, 0};
  // Takes premultiplied colours, so fading with `tint` comes first and the conversion last. Nested
  // tints multiply, with rounding at each step: alpha 255 at 0.3 is 77, and that at 0.6 is 46,
  // about 0.18 of full strength.
  auto set = [c](ImGuiCol idx, Color col) { c[idx] = im_color_vec(col); };

  set(ImGuiCol_Text, p.ink);
  set(ImGuiCol_TextDisabled, tint(p.ink, 0.6f));
  set(ImGuiCol_WindowBg, p.ground);  // panels
  set(ImGuiCol_ChildBg, transparent);
  set(ImGuiCol_PopupBg, p.surface);  // windows, menus and popups
  set(ImGuiCol_Border, tint(p.ink, 0.2f));
  set(ImGuiCol_BorderShadow, transparent);
  set(ImGuiCol_FrameBg, p.input);  // text fields
  set(ImGuiCol_FrameBgHovered, tint(p.ink, p.btn_hover));
  set(ImGuiCol_FrameBgActive, tint(p.ink, p.btn_active));
  set(ImGuiCol_TitleBg, p.surface);
  set(ImGuiCol_TitleBgActive, p.surface);
  set(ImGuiCol_TitleBgCollapsed, p.surface);
  set(ImGuiCol_MenuBarBg, p.surface);
  set(ImGuiCol_ScrollbarBg, tint(tint(p.ink, 0.05f), 0.4f));
  set(ImGuiCol_ScrollbarGrab, tint(tint(p.ink, 0.3f), 0.6f));
  set(ImGuiCol_ScrollbarGrabHovered, tint(p.ink, 0.3f));
  set(ImGuiCol_ScrollbarGrabActive, tint(p.ink, 0.45f));
  set(ImGuiCol_CheckMark, p.ink);
  set(ImGuiCol_SliderGrab, p.ink);
  set(ImGuiCol_SliderGrabActive, p.accent);
  set(ImGuiCol_Button, transparent);
  set(ImGuiCol_ButtonHovered, tint(p.ink, p.btn_hover));
  set(ImGuiCol_ButtonActive, tint(p.ink, p.btn_active));
  set(ImGuiCol_Header, tint(p.accent, 0.3f));  // selected items
  set(ImGuiCol_HeaderHovered, tint(p.ink, p.btn_hover));
  set(ImGuiCol_HeaderActive, tint(p.ink, p.btn_active));
  set(ImGuiCol_Separator, tint(p.ink, p.hairline));
  set(ImGuiCol_SeparatorHovered, tint(p.ink, 0.3f));
  set(ImGuiCol_SeparatorActive, p.accent);
  set(ImGuiCol_ResizeGrip, transparent);
  set(ImGuiCol_ResizeGripHovered, tint(p.ink, 0.3f));
  set(ImGuiCol_ResizeGripActive, p.accent);
  set(ImGuiCol_Tab, transparent);
  set(ImGuiCol_TabHovered, tint(p.ink, p.btn_hover));
  set(ImGuiCol_TabActive, tint(p.ink, p.btn_active));
  set(ImGuiCol_TabUnfocused, transparent);
  set(ImGuiCol_TabUnfocusedActive, tint(p.ink, p.btn_active));
  set(ImGuiCol_TableHeaderBg, tint(p.ink, 0.05f));
  set(ImGuiCol_TableBorderStrong, tint(p.ink, 0.2f));
  set(ImGuiCol_TableBorderLight, tint(p.ink, p.hairline));
  set(ImGuiCol_TableRowBg, transparent);
  set(ImGuiCol_TableRowBgAlt, tint(p.ink, 0.05f));
  set(ImGuiCol_TextSelectedBg, tint(p.accent, 0.3f));
  set(ImGuiCol_DragDropTarget, p.accent);
  set(ImGuiCol_NavHighlight, p.accent);
  set(ImGuiCol_ModalWindowDimBg, tint(p.scrim, p.scrim_alpha));
  set(ImGuiCol_NavWindowingDimBg, tint(p.scrim, p.scrim_alpha));
  // Only the colours are copied; the rest of `base` holds toolkit defaults and would overwrite the
  // spacing set by install_text_styles.
  std::copy(std::begin(base.Colors), std::end(base.Colors), std::begin(style.Colors));
}

// ImGui's item queries refer to the last item submitted, so this has to run straight after the
// widget, before another item is added and within the same window.
void outline_item_state(const Palette& p) {
  const bool active = ImGui::IsItemActive();
  // A pressed widget is usually hovered as well; the active state wins, so at most one outline is
  // drawn per call.
  const bool hovered = !active && ImGui::IsItemHovered();
  if (!active && !hovered) return;
  const float width = active ? 1.5f : 1.0f;
  const Color color = active ? p.accent : tint(p.ink, 0.3f);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // The stroke lies inside the widget's edge.
  const float h = width / 2;
  // The path moves inwards by half the stroke's width, 0.75 points when active and 0.5 when
  // hovered, so that the outer half of the stroke does not cross the widget's rectangle.
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h),
                                      im_color(color), 0.0f, 0, width);
  // The record takes the widget's full rectangle, not the inset path, and the palette's
  // premultiplied colour, not the converted one.
  ItemRecord rec =
      make_record("outline", active ? "outline:active" : "outline:hovered", min, max, "", color);
  rec.font_size = width;  // the stroke's width
  record_item(std::move(rec));
}

}  // namespace kestrove::gui
