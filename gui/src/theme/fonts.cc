#include "theme/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system_fonts.h"
#include "theme/ui.h"

namespace kestrove::gui {

namespace assets {
extern const unsigned char archivo_regular_data[];
extern const std::size_t archivo_regular_size;
extern const unsigned char archivo_semibold_data[];
extern const std::size_t archivo_semibold_size;
extern const unsigned char archivo_extrabold_data[];
extern const std::size_t archivo_extrabold_size;
}  // namespace assets

namespace {

constexpr const char* kFallbackFontPath = kDejaVuSans.path;
constexpr const char* kMonoFontPath = kDejaVuSansMono.path;
// Chinese, Japanese and Korean: the last face a character is looked for in.
constexpr const char* kCjkFontPath = kWenQuanYiMicroHei.path;

// The characters every atlas holds: Latin with its extensions, general
// punctuation (dashes, middle dot, ellipsis, curly quotes), currency, a few
// letter-like symbols, arrows, the minus sign, check marks and the
// replacement character. The toolkit's default range stops at U+00FF. Every
// range is rasterised for every size, so the set stays small; any other
// character is added when the window first draws it.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x024F,  // Basic Latin .. Latin Extended-B
    0x2000, 0x206F,  // General Punctuation
    0x20A0, 0x20CF,  // currency
    0x2116, 0x2122,  // numero, sound recording copyright, trade mark
    0x2190, 0x2193,  // arrows
    0x2212, 0x2212,  // minus sign
    0x2713, 0x2717,  // check and cross marks
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

struct Loaded {
  float size;
  ImFont* font;
};

struct FontSet {
  std::array<std::vector<Loaded>, 4> faces;  // by FontFace, sizes ascending
};

FontSet& font_set() {
  static FontSet set;
  return set;
}

constexpr float kRegularSizes[] = {11, 12.5f, 13.5f, 14.5f};
constexpr float kSemiBoldSizes[] = {14.5f, 19, 22};
constexpr float kExtraBoldSizes[] = {10.5f, 11, 12, 15, 16, 18, 19, 22, 23, 26};
constexpr float kMonoSizes[] = {12.5f};

// The whole file in one read (the CJK face is several megabytes); empty when
// it can't be read.
std::vector<char> read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<char> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return {};
  return bytes;
}

const std::vector<char>& fallback_font_bytes() {
  static const std::vector<char> bytes = read_whole(kFallbackFontPath);
  return bytes;
}

const std::vector<char>& mono_font_bytes() {
  static const std::vector<char> bytes = read_whole(kMonoFontPath);
  return bytes;
}

const std::vector<char>& cjk_font_bytes() {
  static const std::vector<char> bytes = read_whole(kCjkFontPath);
  return bytes;
}

// The characters the atlas is built with: the fixed ranges and every
// character the window has drawn beyond them. Used on the GUI thread only.
struct GlyphNeeds {
  std::bitset<0x10000> known;    // in the fixed ranges, or already asked for
  std::vector<ImWchar> pending;  // asked for since the atlas was last built
  std::vector<ImWchar> added;    // asked for and built in, ascending
  // The fixed ranges and `added`, as the atlas's font sources read them
  // (pairs of first and last, then 0). Kept alive while the atlas may build.
  std::vector<ImWchar> ranges;
};

std::vector<ImWchar> build_ranges(const std::vector<ImWchar>& added) {
  std::vector<ImWchar> out(std::begin(kGlyphRanges), std::end(kGlyphRanges) - 1);
  for (std::size_t i = 0; i < added.size();) {
    std::size_t j = i;
    while (j + 1 < added.size() && added[j + 1] == added[j] + 1) ++j;
    out.push_back(added[i]);
    out.push_back(added[j]);
    i = j + 1;
  }
  out.push_back(0);
  return out;
}

GlyphNeeds& glyph_needs() {
  static GlyphNeeds needs = [] {
    GlyphNeeds n;
    for (const ImWchar* r = kGlyphRanges; r[0] != 0; r += 2) {
      for (unsigned c = r[0]; c <= r[1]; ++c) n.known.set(c);
    }
    for (unsigned c = 0; c < 0x20; ++c) n.known.set(c);  // control characters draw nothing
    n.ranges = build_ranges(n.added);
    return n;
  }();
  return needs;
}

// Adds one font source as ImFontAtlas::AddFont does, except that the atlas
// reads the static bytes in place: AddFont makes a private copy of bytes it
// doesn't own, once per font, and the fallback faces are merged into every
// size (megabytes each time for the CJK face). A source in merge mode adds
// its glyphs to the font added last.
ImFont* add_source(ImFontAtlas& atlas, const void* data, std::size_t size, float px, bool merge,
                   const char* name = nullptr) {
  if (data == nullptr || size == 0 || (merge && atlas.Fonts.empty())) return nullptr;
  ImFontConfig cfg;
  cfg.FontData = const_cast<void*>(data);
  cfg.FontDataSize = static_cast<int>(size);
  cfg.FontDataOwnedByAtlas = false;
  cfg.SizePixels = px;
  cfg.GlyphRanges = glyph_needs().ranges.data();
  cfg.MergeMode = merge;
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  if (name != nullptr) {
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", name, static_cast<double>(px));
  }
  if (!merge) atlas.Fonts.push_back(IM_NEW(ImFont));
  cfg.DstFont = atlas.Fonts.back();
  atlas.ConfigData.push_back(cfg);
  atlas.ClearTexData();
  return cfg.DstFont;
}

// Merges the fallback faces behind the font just added: DejaVu Sans for what
// the first face lacks, then the CJK face.
void add_fallbacks(ImFontAtlas& atlas, float px) {
  for (const auto* bytes : {&fallback_font_bytes(), &cjk_font_bytes()}) {
    add_source(atlas, bytes->data(), bytes->size(), px, true);
  }
}

ImFont* add_face(ImFontAtlas& atlas, const void* data, std::size_t size, float px,
                 const char* name) {
  ImFont* font = add_source(atlas, data, size, px, false, name);
  if (font == nullptr) return nullptr;
  add_fallbacks(atlas, px);
  return font;
}

}  // namespace

TextStyleDef text_style_def(TextStyle style) {
  switch (style) {
    case TextStyle::Heading:
    case TextStyle::H3:
      return {FontFace::ExtraBold, 26};
    case TextStyle::Title:
      return {FontFace::ExtraBold, 23};
    case TextStyle::Row:
      return {FontFace::ExtraBold, 18};
    case TextStyle::Entry:
      return {FontFace::ExtraBold, 16};
    case TextStyle::Button:
      return {FontFace::ExtraBold, 15};
    case TextStyle::Body:
      return {FontFace::Regular, 14.5f};
    case TextStyle::Meta:
      return {FontFace::Regular, 13.5f};
    case TextStyle::Small:
      return {FontFace::Regular, 12.5f};
    case TextStyle::Label:
      return {FontFace::Regular, 11};
    case TextStyle::Monospace:
      return {FontFace::Mono, 12.5f};
  }
  return {FontFace::Regular, 14.5f};
}

bool load_fonts(ImFontAtlas& atlas) {
  FontSet& set = font_set();
  for (auto& face : set.faces) face.clear();
  atlas.Clear();
  struct FaceSource {
    FontFace face;
    const unsigned char* data;
    std::size_t size;
    const char* name;
    const float* sizes;
    std::size_t count;
  };
  // Archivo Regular 14.5 goes first: the body text is the default font.
  ImFont* body = add_face(atlas, assets::archivo_regular_data, assets::archivo_regular_size, 14.5f,
                          "Archivo-Regular");
  if (body == nullptr) return false;
  const FaceSource sources[] = {
      {FontFace::Regular, assets::archivo_regular_data, assets::archivo_regular_size,
       "Archivo-Regular", kRegularSizes, std::size(kRegularSizes)},
      {FontFace::SemiBold, assets::archivo_semibold_data, assets::archivo_semibold_size,
       "Archivo-SemiBold", kSemiBoldSizes, std::size(kSemiBoldSizes)},
      {FontFace::ExtraBold, assets::archivo_extrabold_data, assets::archivo_extrabold_size,
       "Archivo-ExtraBold", kExtraBoldSizes, std::size(kExtraBoldSizes)},
  };
  for (const auto& src : sources) {
    for (std::size_t i = 0; i < src.count; ++i) {
      const float px = src.sizes[i];
      ImFont* f = (src.face == FontFace::Regular && px == 14.5f)
                      ? body
                      : add_face(atlas, src.data, src.size, px, src.name);
      if (f == nullptr) return false;
      set.faces[static_cast<int>(src.face)].push_back({px, f});
    }
  }
  const auto& mono = mono_font_bytes();
  for (float px : kMonoSizes) {
    ImFont* f = add_source(atlas, mono.data(), mono.size(), px, false, "DejaVuSansMono");
    if (f == nullptr) {
      ImFontConfig cfg;
      cfg.SizePixels = px;
      f = atlas.AddFontDefault(&cfg);
    }
    add_fallbacks(atlas, px);
    set.faces[static_cast<int>(FontFace::Mono)].push_back({px, f});
  }
  return atlas.Build();
}

void note_character(unsigned c) {
  if (c > 0xFFFF) return;  // beyond what the toolkit's 16-bit characters hold
  GlyphNeeds& needs = glyph_needs();
  if (needs.known.test(c)) return;
  needs.known.set(c);
  needs.pending.push_back(static_cast<ImWchar>(c));
  request_repaint();
}

void note_text(const char* begin, const char* end) {
  if (begin == nullptr) return;
  if (end == nullptr) end = begin + std::strlen(begin);
  for (const char* p = begin; p < end;) {
    if (static_cast<unsigned char>(*p) < 0x80) {  // ASCII is always there
      ++p;
      continue;
    }
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    p += n > 0 ? n : 1;
    note_character(c);
  }
}

bool font_atlas_outdated() { return !glyph_needs().pending.empty(); }

bool refresh_font_atlas(ImFontAtlas& atlas) {
  GlyphNeeds& needs = glyph_needs();
  if (needs.pending.empty()) return false;
  needs.added.insert(needs.added.end(), needs.pending.begin(), needs.pending.end());
  needs.pending.clear();
  std::sort(needs.added.begin(), needs.added.end());
  std::vector<ImWchar> ranges = build_ranges(needs.added);
  // The atlas keeps its fonts (and every pointer to them): only its sources'
  // ranges change, and it is rasterised again.
  const ImWchar* old = needs.ranges.data();
  for (ImFontConfig& cfg : atlas.ConfigData) {
    if (cfg.GlyphRanges == old) cfg.GlyphRanges = ranges.data();
  }
  needs.ranges = std::move(ranges);  // the buffer the sources point at moves along
  atlas.ClearTexData();
  atlas.Build();
  return true;
}

FontRef font(FontFace face, float size) {
  const auto& loaded = font_set().faces[static_cast<int>(face)];
  if (loaded.empty()) return {ImGui::GetFont(), size};
  for (const auto& l : loaded) {
    if (l.size >= size - 0.01f) return {l.font, size};
  }
  return {loaded.back().font, size};
}

FontRef font(TextStyle style) {
  const TextStyleDef def = text_style_def(style);
  return font(def.face, def.size);
}

std::vector<DrawnLine> drawn_lines(const ImFont& font, float size, const char* begin,
                                   const char* end, float wrap_width, std::size_t max_lines) {
  std::vector<DrawnLine> lines;
  if (max_lines == 0) return lines;
  // ImFont::RenderText's walk through the text, step for step, noting where
  // its lines begin and end instead of drawing their glyphs.
  const float scale = size / font.FontSize;
  const bool wrap = wrap_width > 0.0f;
  const char* wrap_at = nullptr;  // where the current line wraps, once worked out
  const char* line = begin;
  const char* s = begin;
  // Ends the current line; whether more may follow.
  auto add = [&](const char* line_end, const char* next) {
    lines.push_back(DrawnLine{line, line_end, next});
    line = next;
    return lines.size() < max_lines;
  };
  while (s < end) {
    if (wrap) {
      if (wrap_at == nullptr) {
        wrap_at = font.CalcWordWrapPositionA(scale, s, end, wrap_width);
        if (wrap_at == s) ++wrap_at;  // too narrow for anything: a character a line
      }
      if (s >= wrap_at) {
        const char* line_end = s;
        wrap_at = nullptr;
        // The next line starts after the blanks, and one line feed, that follow.
        while (s < end) {
          if (ImCharIsBlankA(*s)) {
            ++s;
          } else {
            if (*s == '\n') ++s;
            break;
          }
        }
        if (!add(line_end, s)) return lines;
        continue;
      }
    }
    const char* at = s;
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      ++s;
    } else {
      s += ImTextCharFromUtf8(&c, s, end);
      if (c == 0) {  // the toolkit draws nothing from here on
        lines.push_back(DrawnLine{line, at, end});
        return lines;
      }
    }
    if (c == '\n' && !add(at, s)) return lines;
  }
  if (line < end) lines.push_back(DrawnLine{line, end, end});
  return lines;
}

}  // namespace kestrove::gui

// The toolkit's own two AddText functions (see the wrappers below).
extern "C" {
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
    ImDrawList* self, const ImFont* font, float font_size, const ImVec2& pos, ImU32 col,
    const char* text_begin, const char* text_end, float wrap_width,
    const ImVec4* cpu_fine_clip_rect);
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col,
                                                     const char* text_begin, const char* text_end);
}

namespace {

// A password field draws its real text in the toolkit's masking font, whose
// every glyph is "*": that text is not noted.
void note_drawn_text(const ImDrawList* list, const ImFont* font, const char* begin,
                     const char* end) {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (font == nullptr && list->_Data != nullptr) font = list->_Data->Font;
  if (ctx != nullptr && font == &ctx->InputTextPasswordFont) return;
  kestrove::gui::note_text(begin, end);
}

// The most bytes of text one call of the toolkit's AddText is given. It
// reserves four vertices per byte, and what one call writes must stay within
// the 65,536 vertices a draw command's 16-bit indices reach.
constexpr std::ptrdiff_t kPieceBytes = 8192;

void draw_piece(ImDrawList* list, const ImFont* font, float size, ImVec2 pos, ImU32 col,
                const char* begin, const char* end, float wrap_width, const ImVec4* fine_clip) {
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
      list, font, size, pos, col, begin, end, wrap_width, fine_clip);
}

// How far the toolkit moves a text it is asked to draw at height `y` to put it
// on the pixel grid.
float grid_shift(float y) { return std::fabs(y - IM_FLOOR(y)); }

// One line longer than a piece, drawn piece by piece along the line, each
// where the glyphs before it end; pieces wholly left or right of what shows
// are left out. (Only characters that take no width, such as combining
// accents, fit that many in sight. The toolkit puts each piece on the pixel
// grid, less than a pixel from where one call would.)
void draw_long_line(ImDrawList* list, const ImFont* font, float size, float x, float y, ImU32 col,
                    const kestrove::gui::DrawnLine& line, const ImVec4& clip,
                    const ImVec4* fine_clip) {
  const float scale = size / font->FontSize;
  float glyph_x = IM_FLOOR(x);
  const char* piece = line.begin;
  float piece_x = x;
  auto draw = [&](const char* piece_end) {
    // A glyph reaches at most about its size beyond its place.
    if (glyph_x + size >= clip.x && IM_FLOOR(piece_x) - size <= clip.z) {
      draw_piece(list, font, size, ImVec2(piece_x, y), col, piece, piece_end, 0.0f, fine_clip);
    }
  };
  for (const char* s = line.begin; s < line.end;) {
    if (s - piece >= kPieceBytes) {
      draw(s);
      piece = s;
      piece_x = glyph_x;
    }
    unsigned int c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      ++s;
    } else {
      s += ImTextCharFromUtf8(&c, s, line.end);
    }
    if (c == '\r') continue;
    if (const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c))) {
      glyph_x += glyph->AdvanceX * scale;
    }
  }
  draw(line.end);
}

// A text longer than a piece, drawn as AddText draws it but a piece of whole
// lines at a time. Each piece starts with a line of its own, at the height
// that line has in the whole, so the toolkit lays out and draws the same
// glyphs at the same places as in one call; it ends where the next piece
// starts on the pixel grid (every other line does at the program's sizes).
// Pieces wholly above what shows are left out.
void draw_in_pieces(ImDrawList* list, const ImFont* font, float size, const ImVec2& pos, ImU32 col,
                    const char* begin, const char* end, float wrap_width, const ImVec4* fine_clip) {
  if ((col & IM_COL32_A_MASK) == 0) return;
  if (font == nullptr) font = list->_Data->Font;
  if (size == 0.0f) size = list->_Data->FontSize;
  ImVec4 clip = list->_CmdHeader.ClipRect;
  if (fine_clip != nullptr) {
    clip = ImVec4(std::max(clip.x, fine_clip->x), std::max(clip.y, fine_clip->y),
                  std::min(clip.z, fine_clip->z), std::min(clip.w, fine_clip->w));
  }
  const float line_height = font->FontSize * (size / font->FontSize);
  const std::vector<kestrove::gui::DrawnLine> lines =
      kestrove::gui::drawn_lines(*font, size, begin, end, wrap_width);
  const std::size_t count = lines.size();
  float y = IM_FLOOR(pos.y);
  for (std::size_t first = 0; first < count;) {
    // The lines after `first` that fit in one piece with it, and among their
    // ends the one where the next piece starts closest to the pixel grid.
    std::size_t last = first + 1;
    while (last < count && lines[last].end - lines[first].begin <= kPieceBytes) ++last;
    std::size_t stop = first + 1;
    float stop_y = y + line_height;
    float best_shift = grid_shift(stop_y);
    float next_y = stop_y;
    for (std::size_t k = first + 2; k <= last; ++k) {
      next_y += line_height;
      const float shift = k == count ? 0.0f : grid_shift(next_y);
      if (shift <= best_shift) {
        stop = k;
        stop_y = next_y;
        best_shift = shift;
      }
    }
    // A call draws nothing of a text that starts below what shows, but one
    // wrapped text draws all its lines, and a letter such as "\u01fa" reaches
    // above its line: the first line below goes with the lines above it, and
    // nothing after it shows.
    const bool last_to_show = stop < count && stop_y > clip.w;
    if (last_to_show && wrap_width > 0.0f &&
        lines[stop].end - lines[first].begin < 2 * kPieceBytes) {
      ++stop;
      stop_y += line_height;
    }
    const bool shows = stop_y + line_height >= clip.y;
    if (shows && stop == first + 1 && lines[first].end - lines[first].begin > kPieceBytes) {
      draw_long_line(list, font, size, pos.x, y, col, lines[first], clip, fine_clip);
    } else if (shows) {
      draw_piece(list, font, size, ImVec2(pos.x, y), col, lines[first].begin, lines[stop - 1].end,
                 wrap_width, fine_clip);
    }
    if (last_to_show) return;
    first = stop;
    y = stop_y;
  }
}

}  // namespace

// Every text the toolkit draws, its own widgets' as well as ours, goes through
// one of the two ImDrawList::AddText functions. The link step routes calls to
// them here (--wrap, see gui/CMakeLists.txt), so the characters on screen are
// noted as they are drawn, then drawn as usual; a text longer than one call
// can take is drawn in pieces.
extern "C" {
void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
    ImDrawList* self, const ImFont* font, float font_size, const ImVec2& pos, ImU32 col,
    const char* text_begin, const char* text_end, float wrap_width,
    const ImVec4* cpu_fine_clip_rect) {
  note_drawn_text(self, font, text_begin, text_end);
  if (text_begin != nullptr && text_end == nullptr) text_end = text_begin + std::strlen(text_begin);
  if (text_begin != nullptr && text_end - text_begin > kPieceBytes) {
    draw_in_pieces(self, font, font_size, pos, col, text_begin, text_end, wrap_width,
                   cpu_fine_clip_rect);
    return;
  }
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(
      self, font, font_size, pos, col, text_begin, text_end, wrap_width, cpu_fine_clip_rect);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col,
                                                     const char* text_begin, const char* text_end) {
  note_drawn_text(self, nullptr, text_begin, text_end);
  if (text_begin != nullptr && text_end == nullptr) text_end = text_begin + std::strlen(text_begin);
  if (text_begin != nullptr && text_end - text_begin > kPieceBytes) {
    draw_in_pieces(self, nullptr, 0.0f, pos, col, text_begin, text_end, 0.0f, nullptr);
    return;
  }
  __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(self, pos, col, text_begin, text_end);
}
}
