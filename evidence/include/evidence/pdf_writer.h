#pragma once
// Turns our page operation lists into PDF bytes with libharu.
//
// A text that Windows-1252 can hold is shown in its standard font with
// WinAnsiEncoding, converted from UTF-8 first. Any other text (Greek,
// Cyrillic, Chinese, Japanese, Korean, symbols) is shown whole in an embedded
// TrueType face of the same weight and spacing, DejaVu Sans, through
// libharu's UTF-8 encoder; a character that face lacks is shown in WenQuanYi
// Micro Hei. So a document in Windows-1252 alone embeds no font at all, and
// every other name reads back as written.

#include <string>
#include <string_view>

#include "core/error.h"
#include "evidence/pdf_page.h"
#include "platform/result.h"
#include "platform/system_fonts.h"

namespace kestrove {

// The TrueType faces that show texts the standard fonts can't: one standing
// in for each standard font, and one for the characters those lack.
struct UnicodeFontFiles {
  SystemFontFile regular = kDejaVuSans;            // for Helvetica
  SystemFontFile bold = kDejaVuSansBold;           // for Helvetica-Bold
  SystemFontFile mono = kDejaVuSansMono;           // for Courier
  SystemFontFile mono_bold = kDejaVuSansMonoBold;  // for Courier-Bold
  SystemFontFile fallback = kWenQuanYiMicroHei;    // Chinese, Japanese and Korean
};

// UTF-8 to Windows-1252, one "?" per character (or ill-formed sequence) the
// code page cannot show; a NUL also becomes "?".
std::string to_cp1252(std::string_view utf8);

// Width in millimetres of the text shown at `size` pt in `font`, from the
// glyph widths of the face that shows it (the standard font, or the
// TrueType faces above); an estimate of 0.6 em a byte when those can't be
// read.
float text_width_mm(std::string_view utf8, CertFont font, float size);

// The whole document in memory. Each page gets a media box of its size and
// the same trim and crop box; the title is the only document information we
// set. Fails when a text needs a TrueType face whose file can't be read or
// used (the error names the file and its package), or when libharu itself
// reports an error (e.g. no memory).
Result<std::string, ContextError> render_pdf(const PdfDocument& doc,
                                             const UnicodeFontFiles& fonts = {});

}  // namespace kestrove
