// Texts of any length under the headless toolkit: every way the window draws
// text takes one of 20,000 characters without ending the program (the
// toolkit's 16-bit indices hold about 16,000 glyphs per draw call), a long
// text drawn in pieces looks exactly as one call would draw it, and hover
// texts built from user data are cut to what a hover can show, in every
// place that builds one.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app_world.h"
#include "dialogs/dialog_state.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "layout_check.h"
#include "session_world.h"
#include "theme/fonts.h"
#include "theme/ui.h"
#include "views/page_layout.h"
#include "views/session/text_line.h"

// The toolkit's own AddText, which the link step routes through
// theme/fonts.cc: what one call draws.
extern "C" void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
    ImDrawList* self, const ImFont* font, float font_size, const ImVec2& pos, ImU32 col,
    const char* text_begin, const char* text_end, float wrap_width,
    const ImVec4* cpu_fine_clip_rect);

namespace kestrove::gui {
namespace {

using namespace testing;

const Palette& palette() {
  static const Palette p = resolve_theme(builtin_themes(), "tape-room");
  return p;
}

// The long texts a user can bring: a pasted note, a list of files one per
// line, a CJK text, and a letter under 20,000 combining accents (which all
// draw at one place).
struct LongText {
  const char* what;
  std::string text;
};
const std::vector<LongText>& long_texts() {
  static const std::vector<LongText> texts = [] {
    std::string files;
    for (int i = 0; i < 800; ++i) {
      files += "Bounces/Night-Drive-bounce-" + std::to_string(i) + ".wav\n";
    }
    std::string accents = "a";
    for (int i = 0; i < 20000; ++i) accents += "\u0301";
    return std::vector<LongText>{
        {"note", text_of("Late-night strings overdub, kept the third take. ", 20000)},
        {"file list", files},
        {"CJK", text_of("夜想曲の録音セッション第二楽章", 20000)},
        {"combining accents", accents},
    };
  }();
  return texts;
}

// Every vertex the last frame wrote is one its draw commands read, as a
// renderer reads them (each command's vertex offset plus its 16-bit
// indices). A text whose vertices ran past what its command's indices reach
// leaves vertices that nothing reads, and shows other glyphs in their place.
::testing::AssertionResult every_vertex_drawn() {
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return ::testing::AssertionFailure() << "nothing drawn";
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    std::vector<bool> read(static_cast<std::size_t>(list.VtxBuffer.Size), false);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      for (unsigned k = 0; k < cmd.ElemCount; ++k) {
        const std::size_t at = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)];
        if (at >= read.size()) {
          return ::testing::AssertionFailure() << list._OwnerName << " reads past its vertices";
        }
        read[at] = true;
      }
    }
    const auto unread = std::count(read.begin(), read.end(), false);
    if (unread > 0) {
      return ::testing::AssertionFailure()
             << list._OwnerName << ": " << unread << " of " << read.size() << " vertices unread";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(LongTexts, EveryWayOfDrawingTakesATextOfAnyLength) {
  Headless ui;
  struct Way {
    const char* what;
    std::function<void(std::string& text)> draw;
  };
  const std::vector<Way> ways = {
      {"label", [](std::string& t) { label(t, font(TextStyle::Body), palette().ink); }},
      {"wrapped label",
       [](std::string& t) { wrapped_label(t, font(TextStyle::Monospace), palette().ink); }},
      {"hover text", [](std::string& t) { show_tooltip(t); }},
      {"toolkit text, wrapped",
       [](std::string& t) {
         ImGui::PushTextWrapPos(0.0f);
         ImGui::TextUnformatted(t.data(), t.data() + t.size());
         ImGui::PopTextWrapPos();
       }},
      {"toolkit text",
       [](std::string& t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }},
      {"toolkit tooltip",
       [](std::string& t) {
         ImGui::BeginTooltip();
         ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
         ImGui::TextUnformatted(t.data(), t.data() + t.size());
         ImGui::PopTextWrapPos();
         ImGui::EndTooltip();
       }},
      {"toolkit text clipped to a box",
       [](std::string& t) {
         const ImVec2 at = ImGui::GetCursorScreenPos();
         ImGui::RenderTextClipped(at, ImVec2(at.x + 300, at.y + 40), t.data(), t.data() + t.size(),
                                  nullptr);
       }},
      {"text field, typing",
       [](std::string& t) {
         ImGui::SetKeyboardFocusHere();
         TextFieldOptions options;
         options.width = -1;
         text_field(palette(), "long-field", t, options);
       }},
      {"text box, typing",
       [](std::string& t) {
         ImGui::SetKeyboardFocusHere();
         ImGui::InputTextMultiline("##long-box", t.data(), t.size() + 1, ImVec2(-1, 400),
                                   ImGuiInputTextFlags_ReadOnly);
       }},
  };
  for (const Way& way : ways) {
    for (const LongText& long_text : long_texts()) {
      SCOPED_TRACE(std::string(way.what) + ", " + long_text.what);
      std::string text = long_text.text;
      // The second frame draws with every character in the atlas; the third
      // with the field active.
      for (int i = 0; i < 3; ++i) ui.window_frame([&] { way.draw(text); });
      EXPECT_TRUE(every_vertex_drawn());
    }
  }
}

// One glyph's quad as a draw list holds it: four corners, each with its
// texture position and colour.
struct Quad {
  ImDrawVert v[4];
  bool operator==(const Quad& o) const {
    for (int i = 0; i < 4; ++i) {
      if (v[i].pos.x != o.v[i].pos.x || v[i].pos.y != o.v[i].pos.y || v[i].uv.x != o.v[i].uv.x ||
          v[i].uv.y != o.v[i].uv.y || v[i].col != o.v[i].col) {
        return false;
      }
    }
    return true;
  }
};

bool shows_within(const Quad& q, const ImVec4& clip) {
  return q.v[2].pos.x > clip.x && q.v[0].pos.x < clip.z && q.v[2].pos.y > clip.y &&
         q.v[0].pos.y < clip.w;
}

// The quads a draw list's commands draw, read through their indices as a
// renderer reads them (each command's vertex offset plus its 16-bit
// indices), those that show within `clip`.
::testing::AssertionResult quads_drawn(const ImDrawList& list, const ImVec4& clip,
                                       std::vector<Quad>& out) {
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    for (unsigned k = 0; k + 5 < cmd.ElemCount; k += 6) {
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset + k;
      if (idx[3] != idx[0] || idx[4] != idx[2]) {
        return ::testing::AssertionFailure() << "index " << cmd.IdxOffset + k << " is not a quad's";
      }
      Quad q;
      for (int c = 0; c < 4; ++c) {
        const unsigned at = cmd.VtxOffset + idx[c == 3 ? 5 : c];
        if (at >= static_cast<unsigned>(list.VtxBuffer.Size)) {
          return ::testing::AssertionFailure() << "index " << at << " past the vertices";
        }
        q.v[c] = list.VtxBuffer[static_cast<int>(at)];
      }
      if (shows_within(q, clip)) out.push_back(q);
    }
  }
  return ::testing::AssertionSuccess();
}

// The quads one call of the toolkit's AddText writes, in the order it writes
// them (four vertices each), those that show within `clip`.
std::vector<Quad> quads_written(const ImDrawList& list, const ImVec4& clip) {
  std::vector<Quad> out;
  for (int i = 0; i + 3 < list.VtxBuffer.Size; i += 4) {
    Quad q;
    for (int c = 0; c < 4; ++c) q.v[c] = list.VtxBuffer[i + c];
    if (shows_within(q, clip)) out.push_back(q);
  }
  return out;
}

// A draw list of its own, as a window's is at the start of a frame, with a
// clip rectangle and the font atlas's texture.
void start_list(ImDrawList& list, const ImVec4& clip) {
  list._ResetForNewFrame();
  list.Flags |= ImDrawListFlags_AllowVtxOffset;
  list.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
}

// Draws `text` through the program's AddText and through the toolkit's own
// single call, and expects the glyphs that show within `clip` to be the
// same: the same quads, at the same places, with the same texture corners.
void expect_drawn_as_one_call(FontRef f, ImVec2 at, const std::string& text, float wrap,
                              const ImVec4& clip, bool fine_clip) {
  const ImVec4* fine = fine_clip ? &clip : nullptr;
  const ImU32 col = IM_COL32(200, 180, 160, 255);
  ImDrawList one(ImGui::GetDrawListSharedData());
  start_list(one, clip);
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
      &one, f.font, f.size, at, col, text.data(), text.data() + text.size(), wrap, fine);
  const std::vector<Quad> expected = quads_written(one, clip);
  ASSERT_FALSE(expected.empty());

  ImDrawList pieces(ImGui::GetDrawListSharedData());
  start_list(pieces, clip);
  // Something drawn before, as in a window.
  pieces.AddRectFilled(ImVec2(clip.x, clip.y), ImVec2(clip.x + 10, clip.y + 10), col);
  pieces.AddText(f.font, f.size, at, col, text.data(), text.data() + text.size(), wrap, fine);
  EXPECT_LT(pieces._VtxCurrentIdx, 1u << 16);
  std::vector<Quad> drawn;
  ASSERT_TRUE(quads_drawn(pieces, clip, drawn));
  drawn.erase(drawn.begin());  // the rectangle
  ASSERT_EQ(drawn.size(), expected.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    ASSERT_TRUE(drawn[i] == expected[i])
        << "glyph " << i << " at " << drawn[i].v[0].pos.x << "," << drawn[i].v[0].pos.y
        << " should be at " << expected[i].v[0].pos.x << "," << expected[i].v[0].pos.y;
  }
}

// A text longer than one draw call holds is drawn in pieces that together
// show the same glyphs, at the same places, as the toolkit's single call
// would (were its indices wide enough), and that a renderer reads right: in
// every size, wrapped or not, at any position, under any clip.
TEST(LongTexts, PiecesDrawWhatOneCallWouldDraw) {
  Headless ui;
  std::string lines;
  for (int i = 0; i < 900; ++i) {
    lines += "take " + std::to_string(i) + (i % 7 == 0 ? "\r\n\n" : "\tmix\u00b7vox \u2014 ok\n");
  }
  std::string spaced;  // blanks and tabs where lines wrap, and one word too long for any line
  for (int i = 0; i < 1400; ++i) spaced += "strings  \t  late ";
  spaced += std::string(3000, 'W') + " end";
  const std::vector<LongText> texts = {
      {"note", text_of("Late-night strings overdub, kept the third take. ", 30000)},
      {"lines", lines},
      {"blanks", spaced},
      {"CJK and Latin", text_of("夜想曲の録音 Nocturne, take two; ", 20000)},
  };
  struct Style {
    FontRef f;
    float wrap;  // 0: not wrapped
  };
  ui.window_frame([&] {
    const std::vector<Style> styles = {
        {font(TextStyle::Body), 0},      {font(TextStyle::Body), 406},
        {font(TextStyle::Meta), 250.5f}, {font(TextStyle::Monospace), 700},
        {font(TextStyle::Label), 0},     {font(TextStyle::Title), 300}};
    const std::vector<ImVec4> clips = {ImVec4(0, -1e6f, 2000, 1e6f), ImVec4(40, 300, 900, 700)};
    const std::vector<ImVec2> places = {ImVec2(52.25f, 310.75f), ImVec2(60, -2000.5f)};
    for (const LongText& t : texts) {
      for (const Style& s : styles) {
        for (const ImVec4& clip : clips) {
          for (const ImVec2& at : places) {
            for (const bool fine_clip : {false, true}) {
              if (s.wrap == 0 && t.text.find('\n') == std::string::npos) continue;
              SCOPED_TRACE(std::string(t.what) + ", size " + std::to_string(s.f.size) + ", wrap " +
                           std::to_string(s.wrap) + ", clip at " + std::to_string(clip.y) + ", y " +
                           std::to_string(at.y) + (fine_clip ? ", clipped by the caller" : ""));
              expect_drawn_as_one_call(s.f, at, t.text, s.wrap, clip, fine_clip);
              if (::testing::Test::HasFatalFailure()) return;
            }
          }
        }
      }
    }
    // Letters that reach above their line ("\u01fa"), wrapped, each after 30
    // zero-width spaces so that two lines fill a piece, under a clip whose
    // bottom edge lies at every height across the first lines, where pieces
    // meet.
    std::string tall;
    for (int i = 0; i < 200; ++i) tall += "\u01fa" + text_of("\u200b", 30) + " ";
    for (float bottom = 320; bottom < 420; bottom += 0.5f) {
      SCOPED_TRACE("tall letters above " + std::to_string(bottom));
      expect_drawn_as_one_call(font(TextStyle::Body), ImVec2(52.25f, 300.75f), tall, 406,
                               ImVec4(40, 300, 900, bottom), false);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// One line longer than a piece is drawn piece by piece along it: the glyphs
// in sight are the ones one call shows, in the same order and rows, each at
// most a pixel from its place (each piece starts on the pixel grid). A line
// of 20,000 accents over one letter has every glyph in sight.
TEST(LongTexts, OneLineOfAnyLengthDrawsTheGlyphsOneCallWould) {
  Headless ui;
  const std::string accents = "a" + text_of("\u0301", 20000);
  const std::string sentence = text_of("Late-night strings overdub, kept the third take. ", 30000);
  ui.window_frame([&] { label(accents, font(TextStyle::Body), palette().ink); });  // into the atlas
  ui.window_frame([&] {
    const FontRef f = font(TextStyle::Body);
    const ImVec4 clip(40, 300, 900, 700);
    for (const std::string* text : {&accents, &sentence}) {
      for (const float x : {52.25f, -3000.5f}) {
        SCOPED_TRACE(std::string(text == &accents ? "accents" : "sentence") + " at " +
                     std::to_string(x));
        const ImU32 col = IM_COL32(200, 180, 160, 255);
        ImDrawList one(ImGui::GetDrawListSharedData());
        start_list(one, clip);
        __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
            &one, f.font, f.size, ImVec2(x, 310.75f), col, text->data(),
            text->data() + text->size(), 0.0f, nullptr);
        const std::vector<Quad> expected = quads_written(one, clip);
        ImDrawList pieces(ImGui::GetDrawListSharedData());
        start_list(pieces, clip);
        pieces.AddText(f.font, f.size, ImVec2(x, 310.75f), col, text->data(),
                       text->data() + text->size());
        EXPECT_LT(pieces._VtxCurrentIdx, 1u << 16);
        std::vector<Quad> drawn;
        ASSERT_TRUE(quads_drawn(pieces, clip, drawn));
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
          for (int c = 0; c < 4; ++c) {
            const ImDrawVert& d = drawn[i].v[c];
            const ImDrawVert& e = expected[i].v[c];
            ASSERT_TRUE(std::fabs(d.pos.x - e.pos.x) < 1.0f && d.pos.y == e.pos.y &&
                        d.uv.x == e.uv.x && d.uv.y == e.uv.y && d.col == e.col)
                << "glyph " << i << " at " << d.pos.x << "," << d.pos.y << " should be at "
                << e.pos.x << "," << e.pos.y;
          }
        }
      }
    }
  });
}

// The number of lines a hover text takes in the hover's font and width.
float hover_lines(const std::string& text) {
  ImFont* f = ImGui::GetIO().Fonts->Fonts[0];
  const float wrap = f->FontSize * 28 - ImGui::GetStyle().WindowPadding.x;
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size()).y /
         f->FontSize;
}

// A hover text cut short: ended with "…", on at most 30 lines of the hover.
::testing::AssertionResult cut_for_hover(const std::string& shown) {
  if (!shown.ends_with("\u2026")) {
    return ::testing::AssertionFailure()
           << "a hover text of " << shown.size() << " bytes not ended with \u2026";
  }
  const float lines = hover_lines(shown);
  if (lines > 30.5f || shown.size() > 8000) {
    return ::testing::AssertionFailure()
           << "the hover text takes " << lines << " lines and " << shown.size() << " bytes";
  }
  return ::testing::AssertionSuccess();
}

// A hover text as shown for `whole`: `whole` itself when that is short, else
// its start cut for the hover.
::testing::AssertionResult shown_as_hover(const std::string& shown, const std::string& whole) {
  if (whole.size() <= 200) {
    if (shown == whole) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a short hover text changed to \"" << shown << "\"";
  }
  if (auto cut = cut_for_hover(shown); !cut) return cut;
  // Its lines but the last are the whole's; the last shows the start of the
  // whole's next line.
  const std::size_t last_break = shown.rfind('\n');
  const std::size_t start = last_break == std::string::npos ? 0 : last_break + 1;
  const std::string last_line =
      shown.substr(start, shown.size() - start - std::string("\u2026").size());
  if (!whole.starts_with(shown.substr(0, start)) ||
      whole.compare(start, last_line.size(), last_line) != 0) {
    return ::testing::AssertionFailure() << "the hover text is not the start of the whole";
  }
  return ::testing::AssertionSuccess();
}

// The tooltip the last frame showed, from the item log.
const ItemRecord* tooltip_shown(const ItemRecorder& log) {
  for (const ItemRecord& r : log.items) {
    if (r.kind == "tooltip") return &r;
  }
  return nullptr;
}

// Every helper that shows a hover text cuts a long one to what a hover can
// show, in the window and in the item log alike; a short one stays whole.
TEST(LongTexts, HoverTextsAreCutToWhatAHoverShows) {
  Headless ui;
  std::vector<LongText> texts = long_texts();
  texts.push_back({"short", "Rename this session"});
  texts.push_back({"sentence",
                   "Keeps a full copy of these files alongside the signed history, "
                   "so you can recover them later."});
  texts.push_back({"two lines", "Night Drive\nLast signed 3 minutes ago"});
  struct Helper {
    const char* what;
    std::function<void(const std::string&)> draw;
  };
  const std::vector<Helper> helpers = {
      {"item_tooltip",
       [](const std::string& t) {
         label("hover me", font(TextStyle::Body), palette().ink);
         item_tooltip(t);
       }},
      {"tooltip_even_when_disabled",
       [](const std::string& t) {
         ImGui::BeginDisabled();
         label("hover me", font(TextStyle::Body), palette().ink);
         ImGui::EndDisabled();
         tooltip_even_when_disabled(t);
       }},
      {"cut_label",
       [](const std::string& t) { cut_label(t, font(TextStyle::Body), palette().ink, 200); }},
  };
  ui.mouse_to(20, 8);
  for (const Helper& helper : helpers) {
    for (const LongText& t : texts) {
      SCOPED_TRACE(std::string(helper.what) + ", " + t.what);
      for (int i = 0; i < 3; ++i) ui.window_frame([&] { helper.draw(t.text); });
      ASSERT_FALSE(ui.log.items.empty());
      const ItemRecord& item = ui.log.items.front();
      if (item.text == t.text) {  // a cut label whose text fits has no hover text
        EXPECT_TRUE(item.tooltip.empty());
        continue;
      }
      EXPECT_TRUE(shown_as_hover(item.tooltip, t.text));
      const ItemRecord* shown = tooltip_shown(ui.log);
      ASSERT_NE(shown, nullptr) << "no hover text shown";
      EXPECT_EQ(shown->text, item.tooltip);
      EXPECT_LT(shown->max.y - shown->min.y, 748) << "the hover is taller than the window";
    }
  }
}

// Every place of the window that builds a hover text from user data, with
// that data at length: a take of 800 files with a 20,000-character note, a
// job whose detail lists 800 unreadable files, a failure of 20,000
// characters; and every field holding 20,000 characters. Each is drawn and
// hovered through the program's frame.
class LongTextPlaces : public AppWorld {
 protected:
  void SetUp() override {
    AppWorld::SetUp();
    folder_ = world.dir() / "Night Drive";
    start_session(folder_, "Ada", std::string("Night Drive"));
    Step take;
    take.note = note_;
    take.files.push_back({"Song.rpp", 4096});
    for (int i = 0; i < 800; ++i) {
      take.files.push_back({"Bounces/Night-Drive-bounce-" + std::to_string(i) + ".wav", 5u << 20});
    }
    sign_steps(folder_, {take});
    // Tall enough to show the history row whole.
    ImGui::GetIO().DisplaySize = ImVec2(1080, 1200);
  }

  // A frame of the whole window whose every vertex is drawn.
  void run_drawn() {
    run();
    EXPECT_TRUE(every_vertex_drawn());
  }

  void settle_page() {
    run_until(
        [&] {
          App& a = app();
          return !a.job_slot.holds_job() && !a.key_check_receiver && !a.session_loader.loading() &&
                 a.registered_sessions.sessions() != nullptr && running_jobs() == 0 &&
                 item("row", "history-row") != nullptr;
        },
        "the session page");
    for (int i = 0; i < 3; ++i) run();
  }

  // Rests the pointer on the item and draws until its hover shows; the item
  // as the last frame logged it.
  ItemRecord hover(std::string_view kind, std::string_view id) {
    run();
    const ItemRecord* r = item(kind, id);
    if (r == nullptr) {
      ADD_FAILURE() << "no " << kind << " \"" << id << "\" to hover";
      return {};
    }
    ui.mouse_to((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
    for (int i = 0; i < 3; ++i) run_drawn();
    const ItemRecord* now = item(kind, id);
    return now != nullptr ? *now : ItemRecord{};
  }

  void expect_hover_shown(const ItemRecord& hovered, const std::string& whole) {
    EXPECT_TRUE(shown_as_hover(hovered.tooltip, whole));
    const ItemRecord* shown = tooltip_shown(ui.log);
    ASSERT_NE(shown, nullptr) << "no hover text shown";
    EXPECT_EQ(shown->text, hovered.tooltip);
  }

  std::filesystem::path folder_;
  const std::string note_ = text_of("Late-night strings overdub, kept the third take. ", 20000);
};

TEST_F(LongTextPlaces, EveryHoverBuiltFromUserDataIsCut) {
  app().page = Page::session(folder_.string());
  settle_page();
  // The take's note and its files line, each cut to the row.
  const std::string quoted = "\u201c" + note_ + "\u201d";
  expect_hover_shown(hover("label", "row-note"), quoted);
  const ItemRecord files = hover("label", "row-files");
  EXPECT_TRUE(files.tooltip.starts_with("Fingerprint only \u00b7 Song.rpp ("))
      << files.tooltip.substr(0, 80);
  EXPECT_TRUE(cut_for_hover(files.tooltip));
  const ItemRecord* shown = tooltip_shown(ui.log);
  ASSERT_NE(shown, nullptr) << "no hover text shown";
  EXPECT_EQ(shown->text, files.tooltip);

  // A take whose detail lists every file it could not read, in the job notice.
  std::string detail =
      "Saved and signed as ledger entry 0123456789ab. Could not be read, so not "
      "in this take: ";
  for (int i = 0; i < 800; ++i) {
    detail += (i > 0 ? ", " : "") + ("Bounces/Night-Drive-bounce-" + std::to_string(i) + ".wav");
  }
  detail += ".";
  app().status = StatusLine{"Saved 1 file(s).", true, detail};
  app().status->session = folder_.string();
  app().status_from_session_job = true;
  app().finished_job_kind = job_kind_byte(JobKind::Sign);
  expect_hover_shown(hover("card", "notice-card"), detail);

  // A failure of 20,000 characters, in the job notice and in the central
  // banner of the overview.
  const std::string failure = "failed to read " + text_of(folder_.string() + "/", 20000);
  app().status = StatusLine{failure, false, std::nullopt};
  app().status->session = folder_.string();
  expect_hover_shown(hover("card", "notice-card"), failure);
  app().status_from_session_job = false;
  app().status->session.reset();
  app().page = Page::overview();
  for (int i = 0; i < 3; ++i) run();
  std::string banner;  // the failure's line, cut to the banner
  for (const ItemRecord& r : ui.log.items) {
    if (r.kind == "label" && r.text.starts_with("failed to read ")) banner = r.id;
  }
  ASSERT_FALSE(banner.empty()) << "no failure in the banner";
  expect_hover_shown(hover("label", banner), failure);
}

TEST_F(LongTextPlaces, FieldsAndDialogsHoldTextsOfAnyLength) {
  app().page = Page::session(folder_.string());
  settle_page();
  // 20,000 characters pasted into the take's description.
  App& a = app();
  click("field", "take-description");
  ImGui::SetClipboardText(note_.c_str());
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyCtrl = true;
  ui.key_down(ImGuiKey_V, true);
  run_drawn();
  ui.key_down(ImGuiKey_V, false);
  io.KeyCtrl = false;
  for (int i = 0; i < 3; ++i) run_drawn();
  EXPECT_EQ(a.session_page.take_description, note_);
  // The same in the rename dialog's field.
  a.rename.rename_open = true;
  a.rename.rename_text = note_;
  for (int i = 0; i < 3; ++i) run_drawn();
  EXPECT_NE(item("field", "rename-field"), nullptr) << "no rename field";
  EXPECT_EQ(a.rename.rename_text, note_);
  a.rename.rename_open = false;
  // A failure of 20,000 characters inside the dialog whose job failed.
  a.restore_key.restore_key_open = true;
  a.dialog_error = DialogError{DialogKind::RestoreKey, "failed to read the backup: " + note_};
  for (int i = 0; i < 3; ++i) run_drawn();
  EXPECT_NE(item("label", "dialog-error"), nullptr) << "the failure is not shown";
}

}  // namespace
}  // namespace kestrove::gui
