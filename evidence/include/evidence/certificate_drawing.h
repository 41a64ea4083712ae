#pragma once
// The drawing vocabulary of the evidence certificate: each primitive appends
// operations to one page's list (see pdf_page.h). Positions are millimetres,
// computed in single precision; font sizes and line widths are points.
// None of the primitives can fail.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/pack_summary.h"
#include "evidence/pdf_page.h"

namespace kestrove {

struct PdfPoint {
  float x, y;
};

// BT, position, fill colour, font, the text as given, ET.
void pdf_text(PdfPage& page, float x, float y, std::string_view text, CertFont font, float size,
              CertColour colour);

// The text upper-cased by full Unicode case mapping (ß becomes SS; dashes and
// digits stay), at (20, y) in Helvetica-Bold 9, Accent.
void pdf_section_heading(PdfPage& page, float y, std::string_view text);

// Splits a paragraph at runs of Unicode White_Space into lines of at most
// `limit` bytes of UTF-8, joining words with one space. A word longer than
// the limit is never broken: it stands alone on its own line.
std::vector<std::string> pdf_wrap_lines(std::string_view text, std::size_t limit);

// Lines of `text`, none wider than `max_width` mm in the font at `size`
// (real glyph widths): words are joined by one space, and a word too wide on
// its own is cut between characters. Used where a text would otherwise run
// over its neighbours or off the page.
std::vector<std::string> fit_lines(std::string_view text, CertFont font, float size,
                                   float max_width);

// `size`, or the smaller size at which the text is no wider than `max_width`.
float fitted_size(std::string_view text, CertFont font, float size, float max_width);

// A stroked two-point line.
void pdf_line(PdfPage& page, float x1, float y1, float x2, float y2, CertColour colour,
              float width);

// A horizontal stroked line at height y.
void pdf_rule(PdfPage& page, float x1, float x2, float y, CertColour colour, float width);

// A filled closed polygon without outline.
void pdf_polygon(PdfPage& page, const std::vector<PdfPoint>& points, CertColour fill);

// A circle drawn as a regular polygon of 40 vertices, the first at the
// rightmost point, anticlockwise. Appends nothing when neither colour is set.
void pdf_circle(PdfPage& page, float cx, float cy, float r, std::optional<CertColour> fill,
                std::optional<CertColour> outline, float outline_width);

// The shaded box spanning x 20 to 190, filled and outlined at 0.75 pt.
void pdf_box(PdfPage& page, float bottom, float height, CertColour fill, CertColour outline);

// The x that centres `text` on `cx`, estimating half an em per character
// (Unicode scalar value); real glyph widths are ignored.
float centred_text_x(float cx, std::string_view text, float size);

// Height of a fingerprint block whose fingerprint text has `sha256_bytes`
// bytes (4 groups of 8 bytes a line) and whose file name fits on one line.
float fingerprint_block_height(std::size_t sha256_bytes);

// The shaded block of one file, from `top` down: label, name, copy status and
// the fingerprint in groups of 8. Returns the y at which the next element
// starts (5 mm below the block). A name too long to stand left of the status
// takes the whole width (the status moves up beside the label), and one too
// long for the whole width is cut into lines 4.6 mm apart that the block grows
// to hold: nothing overlaps and nothing leaves the box.
float pdf_file_fingerprint_block(PdfPage& page, float top, std::string_view label,
                                 const PackFileInfo& file);


}  // namespace kestrove
