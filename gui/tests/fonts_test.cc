// Names in any script: the font atlas takes in the characters the window
// draws, between frames, from Archivo, DejaVu Sans or the CJK face.
//
// The atlas is shared by every test of this program and only grows, so each
// test uses characters no other test draws.

#include "theme/fonts.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "theme/widgets.h"

namespace kestrove::gui {
namespace {

using testing::Headless;

std::vector<unsigned> characters(const char* text) {
  std::vector<unsigned> out;
  for (const char* p = text; *p != '\0';) {
    unsigned c = 0;
    p += ImTextCharFromUtf8(&c, p, nullptr);
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// Every character of `text` has a glyph of its own in every loaded font.
::testing::AssertionResult drawn_with_real_glyphs(const char* text) {
  for (ImFont* f : Headless::shared_atlas().Fonts) {
    for (unsigned c : characters(text)) {
      if (f->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
        return ::testing::AssertionFailure() << "U+" << std::hex << c << " of \"" << text
                                             << "\" is missing from " << f->GetDebugName();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

bool any_missing(const char* text) {
  for (unsigned c : characters(text)) {
    if (font(TextStyle::Body).font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
      return true;
    }
  }
  return false;
}

const Palette& palette() {
  static const Palette p = resolve_theme(builtin_themes(), "tape-room");
  return p;
}

TEST(ScriptFonts, NamesInEveryScriptDrawWithRealGlyphs) {
  const char* names[] = {
      "Σταύρος Ξανθόπουλος",   // Greek
      "Пётр Чайковский",       // Cyrillic
      "坂本龍一のセッション",  // Japanese
      "서울 세션 녹음",        // Korean
      "北京录音室",            // Chinese
      "♫ Night Mix",
  };
  Headless ui;
  ImFontAtlas& atlas = Headless::shared_atlas();
  ImFont* body = font(TextStyle::Body).font;
  for (const char* name : names) EXPECT_TRUE(any_missing(name)) << name;

  // The names drawn as labels, buttons and monospace text.
  const auto draw = [&] {
    for (const char* name : names) {
      label(name, font(TextStyle::Body), palette().ink);
      secondary_button(palette(), name);
      label(name, font(TextStyle::Monospace), palette().ink);
    }
  };
  ui.window_frame(draw);
  EXPECT_TRUE(font_atlas_outdated());

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(refresh_font_atlas(atlas));
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "atlas rebuilt %dx%d with %zu new characters in %.1f ms\n", atlas.TexWidth, atlas.TexHeight,
      characters("ΣταύροςΞανθόπουλοςПётрЧайковский坂本龍一のセッション서울세션녹음北京录音室♫")
          .size(),
      ms);
  RecordProperty("rebuild_ms", static_cast<int>(ms));
  for (const char* name : names) EXPECT_TRUE(drawn_with_real_glyphs(name));
  // The fonts are the same objects: nothing that holds one is left dangling.
  EXPECT_EQ(font(TextStyle::Body).font, body);
  EXPECT_EQ(atlas.Fonts[0], body);

  // Drawn again, nothing new is asked for.
  ui.window_frame(draw);
  EXPECT_FALSE(font_atlas_outdated());
  EXPECT_FALSE(refresh_font_atlas(atlas));
  // Each name is measured with its real glyphs, wider than a row of
  // replacement marks would be for the CJK names.
  const ItemRecord* korean = ui.log.find_text("서울 세션 녹음");
  ASSERT_NE(korean, nullptr);
  EXPECT_GT(korean->max.x - korean->min.x, text_size("서울", font(TextStyle::Body)).x * 3);
}

// The toolkit's own widgets are noted too, text typed into a field shows
// with its glyphs from the next frame on, and a password field's text (drawn
// masked) is not noted at all.
TEST(ScriptFonts, ToolkitTextAndTypedTextAreTakenIn) {
  Headless ui;
  const char* armenian = "Երևան";
  const char* georgian = "თბილისი";
  const char* hebrew = "שלום";
  ASSERT_TRUE(any_missing(armenian));
  ASSERT_TRUE(any_missing(georgian));
  ASSERT_TRUE(any_missing(hebrew));

  ui.window_frame([&] { ImGui::TextUnformatted(armenian); });
  ui.window_frame([] {});
  EXPECT_TRUE(drawn_with_real_glyphs(armenian));

  char name[64] = "";
  char passphrase[64] = "";
  const auto field = [&](bool focus) {
    ui.window_frame([&] {
      if (focus) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##name", name, sizeof name);
    });
  };
  field(true);
  field(false);
  ImGui::GetIO().AddInputCharactersUTF8(georgian);
  field(false);
  EXPECT_STREQ(name, georgian);
  EXPECT_TRUE(font_atlas_outdated());
  field(false);
  EXPECT_TRUE(drawn_with_real_glyphs(georgian));

  const auto secret = [&](bool focus) {
    ui.window_frame([&] {
      if (focus) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##secret", passphrase, sizeof passphrase, ImGuiInputTextFlags_Password);
    });
  };
  secret(true);
  secret(false);
  ImGui::GetIO().AddInputCharactersUTF8(hebrew);
  secret(false);
  secret(false);
  EXPECT_STREQ(passphrase, hebrew);
  EXPECT_FALSE(font_atlas_outdated());
  EXPECT_TRUE(any_missing(hebrew));
}

// A character no face has is asked for once, not at every frame; one beyond
// U+FFFF (the toolkit's characters are 16 bits) is never asked for.
TEST(ScriptFonts, CharactersNoFaceHasAreAskedForOnce) {
  Headless ui;
  const char* tibetan = "ཀ";
  ui.window_frame([&] { label(tibetan, font(TextStyle::Body), palette().ink); });
  EXPECT_TRUE(font_atlas_outdated());
  ui.window_frame([&] { label(tibetan, font(TextStyle::Body), palette().ink); });
  EXPECT_TRUE(any_missing(tibetan));
  EXPECT_FALSE(font_atlas_outdated());
  ui.window_frame([&] { label("🎵 Take 3", font(TextStyle::Body), palette().ink); });
  EXPECT_FALSE(font_atlas_outdated());
}

}  // namespace
}  // namespace kestrove::gui
