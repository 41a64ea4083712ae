#pragma once
// The program's fonts: the three Archivo faces at the sizes the interface
// uses, each with DejaVu Sans merged behind it for characters Archivo lacks
// and a CJK face behind that, and a monospace face. The font atlas holds
// rasterised sizes; a request for another size draws the nearest loaded size
// scaled.
//
// The atlas holds Latin and common punctuation from the start. Any other
// character is added when the window first draws it: every text drawn (ours
// and the toolkit's own widgets', text typed into fields included) is noted,
// and between frames refresh_font_atlas rebuilds the atlas with the
// characters that were new, so from the next frame on they show. A character none of the faces has
// draws as the replacement glyph and is not asked for again.
//
// A text of any length draws: one too long for one of the toolkit's draw
// calls (whose 16-bit indices reach about 16,000 glyphs) is drawn a piece of
// whole lines at a time, the same glyphs at the same places.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace kestrove::gui {

enum class FontFace : std::uint8_t { Regular, SemiBold, ExtraBold, Mono };

// The text styles the program names. Each is a face at a size in points.
enum class TextStyle : std::uint8_t {
  Heading,    // ExtraBold 26
  H3,         // ExtraBold 26
  Title,      // ExtraBold 23
  Row,        // ExtraBold 18
  Entry,      // ExtraBold 16
  Button,     // ExtraBold 15
  Body,       // Regular 14.5
  Meta,       // Regular 13.5
  Small,      // Regular 12.5
  Label,      // Regular 11
  Monospace,  // monospace 12.5
};

struct FontRef {
  ImFont* font = nullptr;
  float size = 0;  // the size to draw at, in points
};

struct TextStyleDef {
  FontFace face;
  float size;
};
TextStyleDef text_style_def(TextStyle style);

// Adds every face and size to the atlas, with every character noted so far,
// and builds it. Must run before the
// renderer creates its font texture. The first font added (Archivo Regular
// 14.5) becomes the default font. Returns false when a built-in face could
// not be added.
bool load_fonts(ImFontAtlas& atlas);

// The loaded font for a face and size: the smallest loaded size at or above
// the request (else the largest), to be drawn at the requested size.
FontRef font(FontFace face, float size);
FontRef font(TextStyle style);

// One line of a text as the toolkit draws it: the characters from `begin` to
// `end` (the line feed that ends it, or the blanks skipped where it wraps,
// left out); the next line starts at `next`.
struct DrawnLine {
  const char* begin;
  const char* end;
  const char* next;
};
// The lines the toolkit draws `begin`..`end` on in `font` at `size` (as
// ImFont::RenderText lays them out): broken at line feeds and, when
// `wrap_width` is above 0, where it wraps the text at that width. At most
// `max_lines` of them; none for an empty text. A line feed that ends the
// text starts no line of its own.
std::vector<DrawnLine> drawn_lines(const ImFont& font, float size, const char* begin,
                                   const char* end, float wrap_width,
                                   std::size_t max_lines = std::numeric_limits<std::size_t>::max());

// Notes the characters of a text about to be drawn. Drawing through the
// toolkit does this by itself, except for the text of a password field,
// which is drawn masked.
void note_text(const char* begin, const char* end);
// Whether characters were noted that the atlas does not hold yet.
bool font_atlas_outdated();
// Between frames: when characters were noted since the last build, builds
// the atlas again with them and returns true; the renderer must then upload
// its texture again. The fonts keep their addresses.
bool refresh_font_atlas(ImFontAtlas& atlas);

}  // namespace kestrove::gui
