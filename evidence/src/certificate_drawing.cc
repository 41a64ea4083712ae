/*
 * Turns the certificate's text, lines, shapes and file blocks into drawing operations appended to
 * a page's `ops`, and works out how text is broken, shrunk and placed before it is drawn. Each
 * drawing helper sets the colour, font or line width it needs itself, so none relies on what an
 * earlier one left set; later paint still covers earlier paint. Values of y grow upwards, so rows
 * further down subtract from a top edge. The height functions and the block that draws a file's
 * fingerprint use the same row steps and must change together.
 */
#include "evidence/certificate_drawing.h"

#include "core/file_classify.h"
#include "core/unicode_text.h"

#include <unicode/uchar.h>

#include <cmath>

#include <fmt/format.h>

#include "core/utf8.h"
#include "evidence/pdf_writer.h"

namespace kestrove {

Rgb cert_colour_rgb(CertColour c) {
  switch (c) {
    case CertColour::Accent:
      return {0.925f, 0.188f, 0.075f};
    case CertColour::Ink:
      return {0.06f, 0.05f, 0.05f};
    case CertColour::Grey:
      return {0.38f, 0.38f, 0.38f};
    case CertColour::Faint:
      return {0.6f, 0.6f, 0.6f};
    case CertColour::Rule:
      return {0.8f, 0.8f, 0.8f};
    case CertColour::Shade:
      return {0.96f, 0.96f, 0.96f};
  }
  // Reached only for a value outside the enumerators, which then prints as black.
  return {0, 0, 0};
}

// These are the names of PDF standard fonts, which readers recognise by this exact spelling,
// hyphen included.
const char* cert_font_name(CertFont f) {
  switch (f) {
    case CertFont::Helvetica:
      return "Helvetica";
    case CertFont::HelveticaBold:
      return "Helvetica-Bold";
    case CertFont::Courier:
      return "Courier";
    case CertFont::CourierBold:
      return "Courier-Bold";
  }
  return "Helvetica";
}

// Each call is a complete text object, so the position counts afresh and not from the text drawn
// before. The operation holds its own copy of the text; the caller's buffer may go once this
// returns.
void pdf_text(PdfPage& page, float x, float y, std::string_view text, CertFont font, float size,
              CertColour colour) {
  page.ops.emplace_back(pdf_op::BeginText{});
  page.ops.emplace_back(pdf_op::TextPosition{x, y});
  page.ops.emplace_back(pdf_op::FillColour{colour});
  page.ops.emplace_back(pdf_op::SetFont{font, size});
  page.ops.emplace_back(pdf_op::ShowText{std::string(text)});
  page.ops.emplace_back(pdf_op::EndText{});
}

void pdf_section_heading(PdfPage& page, float y, std::string_view text) {
  pdf_text(page, 20.0f, y, upper_case_text(text), CertFont::HelveticaBold, 9.0f,
           CertColour::Accent);
}

namespace {

// The words of a paragraph: runs between Unicode White_Space characters.
std::vector<std::string_view> split_words(std::string_view text) {
  // The words are views into `text` and are valid only as long as its buffer is. Empty or
  // all-blank text gives no words.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = utf8_decode(text, i, &cp);
    // An ill-formed byte is never white space: it stays inside its word.
    const bool space = len != 0 && u_isUWhiteSpace(static_cast<UChar32>(cp));
    // A failed decode reports length 0; stepping one byte keeps the loop moving.
    if (len == 0) len = 1;
    if (space) {
      if (word_start != std::string_view::npos) {
        words.push_back(text.substr(word_start, i - word_start));
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Byte length of the UTF-8 sequence at i (1 for an ill-formed byte).
std::size_t char_length(std::string_view text, std::size_t i) {
  char32_t cp;
  const std::size_t len = utf8_decode(text, i, &cp);
  return len == 0 ? 1 : len;
}

}  // namespace

// The limit counts bytes, not characters or width. With limit 10, "alpha beta gamma" gives "alpha
// beta" (5 + 1 + 4 = 10 still fits) and "gamma". A word longer than the limit is not cut and gets
// a line of its own.
std::vector<std::string> pdf_wrap_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : split_words(text)) {
    if (line.empty()) {
      line.assign(word);
    } else if (line.size() + 1 + word.size() > limit) {
      lines.push_back(std::move(line));
      line.assign(word);
    } else {
      line += ' ';
      line += word;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Fills lines greedily by measured width. If four Courier characters fit, "abcdefghij k" becomes
// "abcd", "efgh" and "ij k": the rest of a cut word stays open for the next word.
std::vector<std::string> fit_lines(std::string_view text, CertFont font, float size,
                                   float max_width) {
  const auto fits = [&](std::string_view s) { return text_width_mm(s, font, size) <= max_width; };
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : split_words(text)) {
    if (!line.empty()) {
      std::string joined = line + ' ';
      joined += word;
      if (fits(joined)) {
        line = std::move(joined);
        continue;
      }
      lines.push_back(std::move(line));
      line.clear();
    }
    // The word starts a line; a word too wide on its own is cut between
    // characters, each piece as long as fits (at least one character).
    while (!fits(word)) {
      std::size_t cut = char_length(word, 0);
      while (cut < word.size()) {
        const std::size_t next = cut + char_length(word, cut);
        if (!fits(word.substr(0, next))) break;
        cut = next;
      }
      // Reached only when the word is a single character wider than the line; it is kept whole, as
      // cutting could make no progress.
      if (cut >= word.size()) break;
      lines.emplace_back(word.substr(0, cut));
      word.remove_prefix(cut);
    }
    line.assign(word);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Only ever shrinks. Size 10 with a measured width of 200 and a limit of 100 gives 10 × 0.5 ×
// 0.999 = 4.995.
float fitted_size(std::string_view text, CertFont font, float size, float max_width) {
  const float width = text_width_mm(text, font, size);
  if (width <= max_width) return size;
  // Widths scale with the size; the small margin absorbs rounding.
  return size * (max_width / width) * 0.999f;
}

void pdf_line(PdfPage& page, float x1, float y1, float x2, float y2, CertColour colour,
              float width) {
  page.ops.emplace_back(pdf_op::StrokeColour{colour});
  page.ops.emplace_back(pdf_op::LineWidth{width});
  page.ops.emplace_back(pdf_op::MoveTo{x1, y1});
  page.ops.emplace_back(pdf_op::LineTo{x2, y2});
  page.ops.emplace_back(pdf_op::Stroke{});
}

// Takes both x values first and then the shared y, unlike the point pairs of pdf_line.
void pdf_rule(PdfPage& page, float x1, float x2, float y, CertColour colour, float width) {
  pdf_line(page, x1, y, x2, y, colour, width);
}

void pdf_polygon(PdfPage& page, const std::vector<PdfPoint>& points, CertColour fill) {
  // Without this the first point below would be read from an empty vector.
  if (points.empty()) return;
  page.ops.emplace_back(pdf_op::FillColour{fill});
  page.ops.emplace_back(pdf_op::MoveTo{points[0].x, points[0].y});
  for (std::size_t k = 1; k < points.size(); ++k) {
    page.ops.emplace_back(pdf_op::LineTo{points[k].x, points[k].y});
  }
  page.ops.emplace_back(pdf_op::ClosePath{});
  page.ops.emplace_back(pdf_op::Fill{});
}

// Draws a polygon of 40 corners, 9 degrees apart, starting at (cx + r, cy); corner 10 is at (cx,
// cy + r). Its sides stray from the true circle by about 0.3% of r. Colours and line width come
// before the path because PDF does not allow them between building a path and painting it.
void pdf_circle(PdfPage& page, float cx, float cy, float r, std::optional<CertColour> fill,
                std::optional<CertColour> outline, float outline_width) {
  if (!fill && !outline) return;
  if (fill) page.ops.emplace_back(pdf_op::FillColour{*fill});
  if (outline) {
    page.ops.emplace_back(pdf_op::StrokeColour{*outline});
    page.ops.emplace_back(pdf_op::LineWidth{outline_width});
  }
  constexpr int kVertices = 40;
  for (int k = 0; k < kVertices; ++k) {
    const float theta = (static_cast<float>(k) / static_cast<float>(kVertices)) * 6.2831855f;
    const float x = cx + r * std::cos(theta);
    const float y = cy + r * std::sin(theta);
    if (k == 0) {
      page.ops.emplace_back(pdf_op::MoveTo{x, y});
    } else {
      page.ops.emplace_back(pdf_op::LineTo{x, y});
    }
  }
  page.ops.emplace_back(pdf_op::ClosePath{});
  // Painting uses up the path, so fill and outline have to be one operation; two would need the
  // path built twice.
  if (fill && outline) {
    page.ops.emplace_back(pdf_op::FillStroke{});
  } else if (fill) {
    page.ops.emplace_back(pdf_op::Fill{});
  } else {
    page.ops.emplace_back(pdf_op::Stroke{});
  }
}

// Every box spans x 20 to 190. The y given is the lower edge, so a caller working down from a top
// edge subtracts the height first.
void pdf_box(PdfPage& page, float bottom, float height, CertColour fill, CertColour outline) {
  page.ops.emplace_back(pdf_op::FillColour{fill});
  page.ops.emplace_back(pdf_op::StrokeColour{outline});
  page.ops.emplace_back(pdf_op::LineWidth{0.75f});
  page.ops.emplace_back(pdf_op::Rectangle{20.0f, bottom, 170.0f, height});
  page.ops.emplace_back(pdf_op::FillStroke{});
}

namespace {

// Unicode scalar values of the text; each ill-formed sequence counts as the
// one U+FFFD it is shown as.
std::size_t char_count(std::string_view text) {
  // Declared outside the branch because `text` may be pointed at it and is read until the end.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = lossy_utf8(text);
    text = repaired;
  }
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Counts every byte except continuation bytes (10xxxxxx): "né" is 6E C3 A9 and counts 2.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// An estimate from the character count and size alone, without regard to font or glyph widths. Ten
// characters at size 10 start 100 × 0.5 × 0.3528 × 0.5 = 8.82 left of `cx`; empty text starts at
// `cx` itself.
float centred_text_x(float cx, std::string_view text, float size) {
  const std::size_t c = char_count(text);
  // Multiplied left to right in single precision.
  float half_width = static_cast<float>(c) * (-size);
  half_width = half_width * 0.5f;
  half_width = half_width * 0.3528f;
  half_width = half_width * 0.5f;
  return cx + half_width;
}

namespace {

float block_height(std::size_t line_count) {
  // Zero lines take the room of one, 26.5; the test also keeps the unsigned subtraction from
  // wrapping.
  const float extra = line_count == 0 ? 0.0f : static_cast<float>(line_count - 1);
  return 5.2f * extra + 19.5f + 7.0f;
}

}  // namespace

// Rounds up to groups of eight characters and then to lines of four groups: 64 characters make 8
// groups, 2 lines and a height of 31.7. This has to agree with the lines grouped_fingerprint_lines
// returns. No name is passed in, so the result is for a name on one line.
float fingerprint_block_height(std::size_t sha256_bytes) {
  const std::size_t groups = (sha256_bytes + 7) / 8;
  return block_height((groups + 3) / 4);
}

float pdf_file_fingerprint_block(PdfPage& page, float top, std::string_view label,
                                 const PackFileInfo& file) {
  // The name stands left of the copy status at x 80. A name too wide for that
  // slot gets the block's whole width and the status moves up beside the
  // label; a name wider still is cut into lines and the block grows.
  constexpr float kNameSlot = 54.5f;
  constexpr float kNameFullWidth = 160.0f;
  constexpr float kNameLineStep = 4.6f;
  const float name_width = text_width_mm(file.name, CertFont::CourierBold, 10.5f);
  const bool name_beside_status = name_width <= kNameSlot;
  std::vector<std::string> name_lines;
  if (name_width <= kNameFullWidth) {
    name_lines.push_back(file.name);
  } else {
    name_lines = fit_lines(file.name, CertFont::CourierBold, 10.5f, kNameFullWidth);
  }
  // Only lines after the first add height: three name lines add 9.2.
  const float extra =
      name_lines.size() > 1 ? kNameLineStep * static_cast<float>(name_lines.size() - 1) : 0.0f;

  const std::vector<std::string> lines = grouped_fingerprint_lines(file.sha256);
  const float h = block_height(lines.size()) + extra;
  pdf_box(page, top - h, h, CertColour::Shade, CertColour::Rule);
  pdf_text(page, 25.0f, top - 6.5f, label, CertFont::HelveticaBold, 8.5f, CertColour::Grey);
  for (std::size_t i = 0; i < name_lines.size(); ++i) {
    pdf_text(page, 25.0f, top - 13.0f - kNameLineStep * static_cast<float>(i), name_lines[i],
             CertFont::CourierBold, 10.5f, CertColour::Ink);
  }
  const std::string status =
      file.copy_available
          ? fmt::format("{} · file copy included in this pack", format_byte_size(file.byte_size))
          : fmt::format("{} · file copy not included — fingerprint only",
                        format_byte_size(file.byte_size));
  pdf_text(page, 80.0f, name_beside_status ? top - 13.0f : top - 6.5f, status, CertFont::Helvetica,
           8.0f, CertColour::Faint);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first fingerprint row sits 19.5 below the top, lowered by any extra name lines, and the
    // last ends 7 above the box's lower edge, as block_height reserves.
    const float y = top - 19.5f - 5.2f * static_cast<float>(i) - extra;
    pdf_text(page, 25.0f, y, lines[i], CertFont::Courier, 10.0f, CertColour::Ink);
  }
  // Leaves a gap of 5 below the box: with top 200 and height 31.7 the next block starts at 163.3.
  return top - h - 5.0f;
}

}  // namespace kestrove
