#include "theme/fonts.h"

#include <imgui.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMonoFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Latin with its extensions, general punctuation (dashes, middle dot,
// ellipsis, curly quotes), currency, a few letter-like symbols, arrows, the
// minus sign, check marks and the replacement character. The toolkit's
// default range stops at U+00FF. Every range is rasterised for every size,
// so the set stays small.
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

std::vector<char> read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

const std::vector<char>& fallback_font_bytes() {
  static const std::vector<char> bytes = read_whole(kFallbackFontPath);
  return bytes;
}

const std::vector<char>& mono_font_bytes() {
  static const std::vector<char> bytes = read_whole(kMonoFontPath);
  return bytes;
}

ImFont* add_face(ImFontAtlas& atlas, const void* data, std::size_t size, float px,
                 const char* name) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;  // the bytes are static
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", name, static_cast<double>(px));
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<void*>(data), static_cast<int>(size), px,
                                            &cfg, kGlyphRanges);
  if (font == nullptr) return nullptr;
  const auto& fallback = fallback_font_bytes();
  if (!fallback.empty()) {
    ImFontConfig merge;
    merge.FontDataOwnedByAtlas = false;
    merge.MergeMode = true;
    merge.OversampleH = 2;
    merge.OversampleV = 1;
    atlas.AddFontFromMemoryTTF(const_cast<char*>(fallback.data()),
                               static_cast<int>(fallback.size()), px, &merge, kGlyphRanges);
  }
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
    ImFont* f = nullptr;
    if (!mono.empty()) {
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      cfg.OversampleH = 2;
      f = atlas.AddFontFromMemoryTTF(const_cast<char*>(mono.data()), static_cast<int>(mono.size()),
                                     px, &cfg, kGlyphRanges);
    }
    if (f == nullptr) {
      ImFontConfig cfg;
      cfg.SizePixels = px;
      f = atlas.AddFontDefault(&cfg);
    }
    set.faces[static_cast<int>(FontFace::Mono)].push_back({px, f});
  }
  return atlas.Build();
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

}  // namespace kestrove::gui
