/*
 * Draws the themed widgets in a headless Dear ImGui context and checks what they leave behind. A
 * test passes a draw function to window_frame, which runs one frame and refills ui.log with item
 * records holding place, text, face, colour and hover text. Mouse calls take effect in the frame
 * drawn after them, so a click is spread over several frames. Since the log is renewed with each
 * frame, a record is read before the next one and looked up again after it. Expected widths are
 * mostly computed from text_size, so they follow the font.
 */
#include "theme/widgets.h"

#include <gtest/gtest.h>

#include <chrono>

#include <imgui_internal.h>

#include "core/utf8.h"
#include "harness.h"
#include "icons/icons.h"

namespace kestrove::gui {
namespace {

using testing::Headless;

TEST(Fonts, AtlasHoldsEveryFaceAndTheExtraGlyphs) {
  const auto start = std::chrono::steady_clock::now();
  ImFontAtlas& atlas = Headless::shared_atlas();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  ASSERT_TRUE(atlas.IsBuilt());
  // The time is reported only; no expectation depends on it.
  RecordProperty("atlas_ms", static_cast<int>(ms));
  std::printf("atlas %dx%d built in %lld ms\n", atlas.TexWidth, atlas.TexHeight,
              static_cast<long long>(ms));
  // ImGui::GetIO below needs a current context, which this object provides.
  Headless ui;
  for (FontFace face : {FontFace::Regular, FontFace::SemiBold, FontFace::ExtraBold}) {
    const FontRef f = font(face, 14.5f);
    ASSERT_NE(f.font, nullptr);
    // Em dash, middle dot, ellipsis, left double quote, and the check mark
    // Archivo lacks (from the merged fallback face).
    for (ImWchar c : {0x2014, 0x00B7, 0x2026, 0x201C, 0x2713}) {
      // The plain FindGlyph would return the fallback glyph for a missing character and hide the
      // gap.
      EXPECT_NE(f.font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
  }
  // Dear ImGui uses the first font of the atlas as its default, so text drawn without a pushed
  // font gets the body style.
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], font(TextStyle::Body).font);
}

}  // namespace
}  // namespace kestrove::gui

namespace kestrove::gui {
namespace {

using testing::Headless;

// The palette is resolved once and lives until the program ends, so tests may hold on to the
// reference.
const Palette& tape_room() {
  static const Palette p = resolve_theme(builtin_themes(), "tape-room");
  return p;
}

// The record must not be null, which is what find returns for a name that was not logged in the
// last frame.
float width_of(const ItemRecord* r) { return r->max.x - r->min.x; }
float height_of(const ItemRecord* r) { return r->max.y - r->min.y; }

// Cutting a text to a width: at a character boundary, with "…" inside the
// width, the whole text when it fits, on one line whatever its line breaks.
TEST(FitWithEllipsis, CutsAtACharacterWithinTheWidth) {
  Headless ui;
  const FontRef f = font(TextStyle::Body);
  std::string cjk;
  for (int i = 0; i < 5000; ++i) cjk += "\u591c\u60f3\u66f2";  // 15,000 characters
  struct Case {
    std::string text;
    float width;
  };
  // Covers text that fits, text that is cut, a very long one, two-byte and three-byte characters,
  // line breaks and tabs, invalid UTF-8, and a width of 3 that is too narrow even for the
  // ellipsis.
  const Case cases[] = {
      {"Night Drive", 1000},
      {"Night Drive", 40},
      {cjk, 300},
      {"\u0395\u03bb\u03ad\u03bd\u03b7 \u03a0\u03b1", 30},
      {"two\nlines\tand a tab", 1000},
      {"two\nlines\tand a tab", 50},
      {"caf\xc3\xa9\xff\xfe bytes", 45},
      {"anything", 3},
  };
  for (const Case& c : cases) {
    // The first 24 bytes keep the trace short; for the long text they are exactly eight characters
    // of three bytes.
    SCOPED_TRACE(c.text.substr(0, 24) + " in " + std::to_string(c.width));
    bool cut = false;
    const std::string shown = fit_with_ellipsis(c.text, f, c.width, &cut);
    // The small allowance covers float rounding.
    EXPECT_LE(text_size(shown, f).x, c.width + 0.01f);
    EXPECT_EQ(shown.find_first_of("\n\r\t"), std::string::npos);
    // Each line break or tab becomes one space, byte for byte, so offsets into shown and flat stay
    // comparable.
    std::string flat = c.text;
    for (char& ch : flat) {
      if (ch == '\n' || ch == '\t') ch = ' ';
    }
    if (!cut) {
      EXPECT_EQ(shown, flat);
      continue;
    }
    // A whole-character start of the text, then "…" (or nothing when not
    // even "…" fits).
    if (c.width < text_size("\u2026", f).x) {
      EXPECT_EQ(shown, "");
      continue;
    }
    ASSERT_TRUE(shown.ends_with("\u2026"));
    // The ellipsis takes three bytes in UTF-8.
    const std::string start = shown.substr(0, shown.size() - 3);
    EXPECT_TRUE(flat.starts_with(start));
    const std::size_t next = start.size();
    ASSERT_LT(next, flat.size());
    // Continuation bytes look like 10xxxxxx. In "é", C3 A9, a cut before A9 would be caught
    // because A9 & C0 is 80.
    EXPECT_NE(static_cast<unsigned char>(flat[next]) & 0xC0, 0x80) << "cut inside a character";
    // One more character would not have fitted beside the "…".
    char32_t cp = 0;
    // The step is at least one byte, so the check moves on even where the bytes are not valid
    // UTF-8.
    const std::size_t n = std::max<std::size_t>(1, utf8_decode(flat, next, &cp));
    EXPECT_GT(text_size(flat.substr(0, next + n) + "\u2026", f).x, c.width);
  }
  // Starts as true, so the check below proves that the function writes the flag even for an empty
  // text.
  bool cut = true;
  EXPECT_EQ(fit_with_ellipsis("", f, 10, &cut), "");
  EXPECT_FALSE(cut);
}

// A cut label shows its whole text on hover, above the hover text it has
// anyway; an uncut one shows only that hover text.
TEST(CutLabel, HoverShowsTheWholeTextOfACutLine) {
  Headless ui;
  const FontRef f = font(TextStyle::Body);
  const Color ink{10, 20, 30, 255};
  ui.window_frame([&] {
    cut_label("Nocturne for Marguerite and the late-night strings", f, ink, 120, "More.");
    cut_label("Short", f, ink, 120, "More.");
    cut_label("Short", f, ink, 120);
  });
  // The pointer was never moved onto a label: the log takes the hover text whether or not it is on
  // show.
  ASSERT_EQ(ui.log.items.size(), 3u);
  EXPECT_TRUE(ui.log.items[0].text.ends_with("\u2026"));
  EXPECT_LE(ui.log.items[0].max.x - ui.log.items[0].min.x, 120.01f);
  // The whole text comes first, then the label's own hover text on a new line.
  EXPECT_EQ(ui.log.items[0].tooltip, "Nocturne for Marguerite and the late-night strings\nMore.");
  EXPECT_EQ(ui.log.items[1].text, "Short");
  EXPECT_EQ(ui.log.items[1].tooltip, "More.");
  EXPECT_EQ(ui.log.items[2].tooltip, "");
}

TEST(ThemedButton, SizeFollowsTextAndIcon) {
  Headless ui;
  const FontRef f = font(TextStyle::Button);
  ButtonLook look;
  look.text_color = tape_room().ink;
  ButtonLook with_icon = look;
  with_icon.icon = IconKind::Plus;
  ButtonLook full = with_icon;
  full.full_width = true;
  ui.window_frame(
      [&] {
        themed_button("Sign this take", look);
        // The third argument names the record, so this button can be told from the one above with
        // the same text.
        themed_button("Sign this take", with_icon, "icon");
        themed_button("", look, "empty");
        themed_button("Wide", full, "full");
      },
      ImVec2(0, 0), ImVec2(10, 10), ImVec2(400, 400));
  const float tw = text_size("Sign this take", f).x;
  const ItemRecord* plain = ui.log.find("Sign this take");
  ASSERT_NE(plain, nullptr);
  // The text gets 28 points of padding in all. An icon adds 21 more, giving 49, and an empty text
  // leaves the bare 28.
  EXPECT_FLOAT_EQ(width_of(plain), tw + 28);
  EXPECT_FLOAT_EQ(height_of(plain), 35);
  EXPECT_EQ(plain->face, FontFace::ExtraBold);
  EXPECT_FLOAT_EQ(plain->font_size, 15);
  EXPECT_FLOAT_EQ(width_of(ui.log.find("icon")), tw + 49);
  EXPECT_FLOAT_EQ(width_of(ui.log.find("empty")), 28);
  const ItemRecord* wide = ui.log.find("full");
  // A full-width button takes the 400 points of the window instead of following its text, and
  // starts at the window's offset of 10.
  EXPECT_FLOAT_EQ(width_of(wide), 400);
  EXPECT_FLOAT_EQ(wide->min.x, 10);
}

// A text with no characters at all (a default string view, which points
// nowhere) still makes a button and a card: its id is hashed from the empty
// range, never read past it.
TEST(ThemedButton, EmptyViewTextNeedsNoTerminator) {
  Headless ui;
  ButtonLook look;
  look.text_color = tape_room().ink;
  const std::string buffer = "abc";
  ui.window_frame([&] {
    // Dear ImGui's string hash reads on to a terminator when it is given length 0, and this view
    // has no memory to read.
    themed_button(std::string_view(), look);
    // The other kind of empty view: its pointer is valid, but it stands at the end of the buffer.
    themed_button(std::string_view(buffer).substr(3), look);
    choice_card(tape_room(), false, std::string_view(), "subtitle");
  });
  ASSERT_EQ(ui.log.items.size(), 3u);
  EXPECT_FLOAT_EQ(width_of(&ui.log.items[0]), 28);
  EXPECT_EQ(ui.log.items[0].kind, "button");
  EXPECT_EQ(ui.log.items[2].kind, "card");
}

TEST(ThemedButton, ClicksAndDisabledState) {
  Headless ui;
  int clicks = 0;
  bool disabled = false;
  // The same function draws each frame, because Dear ImGui ties the press and the release together
  // by the button's id.
  auto draw = [&] {
    ImGui::BeginDisabled(disabled);
    if (secondary_button(tape_room(), "Close").clicked) ++clicks;
    ImGui::EndDisabled();
  };
  // The first frame only tells where the button lies; the mouse is aimed from its record.
  ui.window_frame(draw);
  const ItemRecord* r = ui.log.find("Close");
  ASSERT_NE(r, nullptr);
  const ImVec2 centre((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
  // Hover, press and release each get their own frame. A press and release set before the same
  // frame would not show the steps separately.
  ui.mouse_to(centre.x, centre.y);
  ui.window_frame(draw);
  ui.mouse_down(true);
  ui.window_frame(draw);
  ui.mouse_down(false);
  ui.window_frame(draw);
  // One click for the whole sequence, although the button was drawn in four frames.
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(ui.log.find("Close")->enabled);
  EXPECT_EQ(ui.log.find("Close")->color, tape_room().ink);

  // The pointer still rests on the button, so the same press and release would count again if
  // disabling had no effect.
  disabled = true;
  ui.window_frame(draw);
  ui.mouse_down(true);
  ui.window_frame(draw);
  ui.mouse_down(false);
  ui.window_frame(draw);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ui.log.find("Close")->enabled);
  // Disabled text keeps its ink colour, tinted to 0.45.
  EXPECT_EQ(ui.log.find("Close")->color, tint(tape_room().ink, 0.45f));
}

TEST(DangerButton, UsesWarnForTextAndOutline) {
  Headless ui;
  ui.window_frame([&] { danger_button(tape_room(), "Delete history"); });
  const ItemRecord* r = ui.log.find("Delete history");
  ASSERT_NE(r, nullptr);
  // The numbers are written out, so a changed warn colour in the theme fails here as well.
  EXPECT_EQ(r->color, (Color{0xff, 0x8b, 0x74, 255}));
}

TEST(CapsLabel, UpperCasesFullyAndPicksTheFace) {
  Headless ui;
  const Palette& p = tape_room();
  Color almost_accent = p.accent;
  // Differs from the accent by one step of alpha, which is enough to lose the heavy face: the
  // colour has to match exactly.
  almost_accent.a = 254;
  ui.window_frame([&] {
    // The sharp s becomes two letters in upper case, so 10 characters turn into 11.
    caps_label(p, "Straße one", p.ink, 11);
    caps_label(p, "accent", p.accent, 11);
    caps_label(p, "warn", p.warn, 11);
    caps_label(p, "near", almost_accent, 11);
  });
  ASSERT_NE(ui.log.find("STRASSE ONE"), nullptr);
  EXPECT_EQ(ui.log.find("STRASSE ONE")->face, FontFace::Regular);
  EXPECT_EQ(ui.log.find("ACCENT")->face, FontFace::ExtraBold);
  EXPECT_EQ(ui.log.find("WARN")->face, FontFace::ExtraBold);
  EXPECT_EQ(ui.log.find("NEAR")->face, FontFace::Regular);
  // 1.4 points between letters: wider than the plain text.
  const FontRef f = font(FontFace::Regular, 11);
  // Spacing goes between letters only: 11 characters have 10 gaps, 14 points in all.
  EXPECT_NEAR(width_of(ui.log.find("STRASSE ONE")), text_size("STRASSE ONE", f).x + 10 * 1.4f,
              0.01f);
}

TEST(ChoiceCard, FullWidthAndClick) {
  Headless ui;
  bool clicked = false;
  auto draw = [&] {
    // Assigned anew in each frame, so the checks below see the last frame only.
    clicked = choice_card(tape_room(), false, "Keep together", "One session for the folder");
  };
  ui.window_frame(draw, ImVec2(0, 0), ImVec2(0, 0), ImVec2(500, 300));
  const ItemRecord* r = ui.log.find("Keep together");
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(width_of(r), 500);
  EXPECT_FLOAT_EQ(height_of(r), 58);
  // Lies inside the card, which covers 500 by 58 points from the window's corner.
  ui.mouse_to(100, 20);
  ui.window_frame(draw, ImVec2(0, 0), ImVec2(0, 0), ImVec2(500, 300));
  ui.mouse_down(true);
  ui.window_frame(draw, ImVec2(0, 0), ImVec2(0, 0), ImVec2(500, 300));
  // The press alone is not yet a click; the card reports it on release.
  EXPECT_FALSE(clicked);
  ui.mouse_down(false);
  ui.window_frame(draw, ImVec2(0, 0), ImVec2(0, 0), ImVec2(500, 300));
  EXPECT_TRUE(clicked);
}

TEST(Icons, StrokeWidthAndTileLook) {
  // The stroke is the size divided by 12 and never below 1: 15 gives 1.25, while 8 would give 0.67
  // and is raised to 1.
  EXPECT_FLOAT_EQ(icon_stroke(24), 2);
  EXPECT_NEAR(icon_stroke(32), 2.6667f, 1e-3f);
  EXPECT_FLOAT_EQ(icon_stroke(15), 1.25f);
  EXPECT_FLOAT_EQ(icon_stroke(12), 1);
  EXPECT_FLOAT_EQ(icon_stroke(8), 1);

  Headless ui;
  const Palette& p = tape_room();
  ui.window_frame([&] {
    tile_icon_button("on", p, IconKind::Gear, true);
    tile_icon_button("off", p, IconKind::Gear, false);
    icon_label(IconKind::Key, 14, p.ok);
  });
  EXPECT_EQ(ui.log.find("on")->color, p.accent);
  // A tile that is off uses the ink at 0.55 instead of the accent.
  EXPECT_EQ(ui.log.find("off")->color, tint(p.ink, 0.55f));
  EXPECT_FLOAT_EQ(width_of(ui.log.find("on")), 32);
  EXPECT_FLOAT_EQ(width_of(ui.log.find("icon:Key")), 14);
}

TEST(Icons, DashboardRectanglesSitOnTheGrid) {
  Headless ui;
  ImDrawList* dl = nullptr;
  ui.window_frame([&] {
    dl = ImGui::GetWindowDrawList();
    // The window's draw list may already hold vertices, so only those added after this point are
    // measured.
    const int before = dl->VtxBuffer.Size;
    // The box is 32 points wide for a grid of 24 units, so one unit is 4/3 points: 3 becomes 4 and
    // 21 becomes 28.
    paint_icon(dl, IconKind::Dashboard, ImVec2(100, 100), ImVec2(132, 132), tape_room().ink);
    // Every vertex of the four outlines lies within grid units 3..21, that
    // is 4..28 points from the corner (anti-aliasing fringe aside).
    float lo = 1e9f, hi = -1e9f;
    for (int i = before; i < dl->VtxBuffer.Size; ++i) {
      // Both axes feed the same bounds, measured from the corner of the box at 100, 100.
      lo = std::min({lo, dl->VtxBuffer[i].pos.x - 100, dl->VtxBuffer[i].pos.y - 100});
      hi = std::max({hi, dl->VtxBuffer[i].pos.x - 100, dl->VtxBuffer[i].pos.y - 100});
    }
    EXPECT_NEAR(lo, 4, 1.0f);
    EXPECT_NEAR(hi, 28, 1.0f);
  });
}

TEST(Icons, NothingPaintedOutsideTheVisibleArea) {
  Headless ui;
  ui.window_frame(
      [&] {
        // The window is 200 points high, so an icon at 500 lies wholly below what can be seen.
        ImGui::SetCursorScreenPos(ImVec2(10, 500));
        icon_label(IconKind::Plus, 24, tape_room().ink);
      },
      ImVec2(0, 0), ImVec2(0, 0), ImVec2(200, 200));
  const ItemRecord* r = ui.log.find("icon:Plus");
  ASSERT_NE(r, nullptr);
  // The item is still logged; only its visible flag tells that it was clipped.
  EXPECT_FALSE(r->visible);
}

}  // namespace
}  // namespace kestrove::gui

namespace kestrove::gui {
namespace {

TEST(ApplyPalette, ReplacesEveryColourAndKeepsCornersSquare) {
  testing::Headless ui;
  ImGuiStyle& style = ImGui::GetStyle();
  const Palette midnight = resolve_theme(builtin_themes(), "midnight");
  const Palette console = resolve_theme(builtin_themes(), "console");
  // This style goes through midnight before console, while fresh below sees console only. A colour
  // left over from the first palette would make the two differ.
  apply_palette(style, midnight);
  ImGuiStyle after_two = style;
  apply_palette(style, console);
  ImGuiStyle fresh;
  install_text_styles(fresh);
  apply_palette(fresh, console);
  // Colours are compared as packed 8-bit channels, so float differences too small to show do not
  // count.
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[i]),
              ImGui::ColorConvertFloat4ToU32(fresh.Colors[i]))
        << ImGui::GetStyleColorName(i);
  }
  // Makes sure that the two palettes differ in at least the text colour; with equal palettes the
  // loop above would prove little.
  EXPECT_NE(ImGui::ColorConvertFloat4ToU32(after_two.Colors[ImGuiCol_Text]),
            ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]), im_color(console.ink));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]),
            im_color(console.ground));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_PopupBg]),
            im_color(console.surface));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_FrameBg]),
            im_color(console.input));
  for (float r :
       {style.WindowRounding, style.ChildRounding, style.FrameRounding, style.PopupRounding,
        style.ScrollbarRounding, style.GrabRounding, style.TabRounding}) {
    EXPECT_EQ(r, 0.0f);
  }
  EXPECT_EQ(style.ItemSpacing.x, 8.0f);
  EXPECT_EQ(style.FramePadding.x, 14.0f);
  EXPECT_EQ(style.ScrollbarSize, 10.0f);
}

TEST(ImColor, PremultipliedToStraightAlpha) {
  EXPECT_EQ(im_color(Color{0xec, 0x30, 0x13, 255}), IM_COL32(0xec, 0x30, 0x13, 255));
  // With alpha 0 there is nothing to divide by, so the result has to be plain transparent black.
  EXPECT_EQ(im_color(Color{0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
  // White at 0.11 is 28 in every channel: straight white at alpha 28.
  EXPECT_EQ(im_color(tint(Color{255, 255, 255, 255}, 0.11f)), IM_COL32(255, 255, 255, 28));
}

TEST(Tooltip, ShowsAfterHoveringAnEnabledItem) {
  testing::Headless ui;
  const Palette p = resolve_theme(builtin_themes(), "tape-room");
  bool shown = false;
  auto draw = [&] {
    secondary_button(p, "Hover me");
    item_tooltip("A helpful note");
    // A window object stays known to Dear ImGui after it has closed, so being found is not enough;
    // it must also be active in this frame.
    shown = ImGui::FindWindowByName("##Tooltip_00") != nullptr &&
            ImGui::FindWindowByName("##Tooltip_00")->Active;
  };
  ui.window_frame(draw);
  const ItemRecord* r = ui.log.find("Hover me");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tooltip, "A helpful note");
  ui.mouse_to(r->min.x + 5, r->min.y + 5);
  // The tooltip does not have to appear in the first frame after the pointer moves, so it gets
  // three.
  for (int i = 0; i < 3; ++i) ui.window_frame(draw);
  EXPECT_TRUE(shown);
  // Popups, menus and tooltips keep the style's 8-point margin; the program's
  // own windows set theirs.
  EXPECT_EQ(ImGui::FindWindowByName("##Tooltip_00")->WindowPadding.x, 8.0f);
  EXPECT_EQ(ImGui::FindWindowByName("##Tooltip_00")->WindowPadding.y, 8.0f);
  // This is the harness's own window, which sets its margin to 0.
  EXPECT_EQ(ImGui::FindWindowByName("##test")->WindowPadding.x, 0.0f);
}

TEST(ToolkitWidget, HoveredAndActiveOutlines) {
  testing::Headless ui;
  const Palette p = resolve_theme(builtin_themes(), "studio-white");
  // InputText edits this buffer in place, so it has to outlive all the frames.
  char text[32] = "";
  auto draw = [&] {
    ImGui::SetCursorPos(ImVec2(20, 20));
    ImGui::InputText("##name", text, sizeof text);
    // The rectangle calls refer to the last item submitted, so they must follow InputText before
    // another item is drawn.
    record_item(
        make_record("field", "field", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), "", p.ink));
    outline_item_state(p);
  };
  ui.window_frame(draw);
  const ItemRecord* field = ui.log.find("field");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ui.log.find("outline:hovered"), nullptr);  // at rest: the toolkit's own outline
  EXPECT_EQ(ui.log.find("outline:active"), nullptr);

  ui.mouse_to(field->min.x + 10, field->min.y + 5);
  // Two frames let the hover state settle before the log is read.
  ui.window_frame(draw);
  ui.window_frame(draw);
  const ItemRecord* hovered = ui.log.find("outline:hovered");
  ASSERT_NE(hovered, nullptr);
  EXPECT_EQ(hovered->color, tint(p.ink, 0.3f));
  EXPECT_FLOAT_EQ(hovered->font_size, 1.0f);

  // Clicked into: being edited, it is active, even with the pointer gone.
  ui.mouse_down(true);
  ui.window_frame(draw);
  ui.mouse_down(false);
  // Moving away after the release ends the hover but not the editing, so only the active state is
  // left to draw.
  ui.mouse_to(900, 700);
  ui.window_frame(draw);
  ui.window_frame(draw);
  const ItemRecord* active = ui.log.find("outline:active");
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->color, p.accent);
  EXPECT_FLOAT_EQ(active->font_size, 1.5f);
  // The two outlines exclude each other, so the field is never logged with both in this frame.
  EXPECT_EQ(ui.log.find("outline:hovered"), nullptr);
}

}  // namespace
}  // namespace kestrove::gui
