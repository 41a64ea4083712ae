#pragma once
// Turns our page operation lists into PDF bytes with libharu.
//
// Text is shown in the standard fonts with WinAnsiEncoding, so every text is
// converted from UTF-8 to Windows-1252 first; a character that code page
// lacks is shown as "?".

#include <string>
#include <string_view>

#include "core/error.h"
#include "evidence/pdf_page.h"
#include "platform/result.h"

namespace kestrove {

// UTF-8 to Windows-1252, one "?" per character (or ill-formed sequence) the
// code page cannot show; a NUL also becomes "?".
std::string to_cp1252(std::string_view utf8);

// Width in millimetres of the text shown in a standard font at `size` pt,
// from the font's own glyph widths (after the CP1252 conversion above).
float text_width_mm(std::string_view utf8, CertFont font, float size);

// The whole document in memory. Each page gets a media box of its size and
// the same trim and crop box; the title is the only document information we
// set. Fails only when libharu itself reports an error (e.g. no memory).
Result<std::string, ContextError> render_pdf(const PdfDocument& doc);

}  // namespace kestrove
