#pragma once
// A PDF page as our own ordered list of drawing operations, before any PDF
// library sees it. Positions are millimetres from the bottom-left corner of
// the page in single precision; the writer multiplies them by kPointsPerMm
// when it emits the page. Font sizes and line widths are points. Later
// operations paint over earlier ones.

#include <string>
#include <variant>
#include <vector>

namespace kestrove {

// 72 / 25.4, rounded to single precision.
inline constexpr float kPointsPerMm = 2.834646f;

// The certificate's six colours (device RGB).
enum class CertColour { Accent, Ink, Grey, Faint, Rule, Shade };

struct Rgb {
  float r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
Rgb cert_colour_rgb(CertColour c);

// The four standard PDF fonts the certificate uses; none is embedded.
enum class CertFont { Helvetica, HelveticaBold, Courier, CourierBold };
// The font's standard PDF name: "Helvetica", "Helvetica-Bold", ...
const char* cert_font_name(CertFont f);

namespace pdf_op {
struct BeginText {  // BT
  bool operator==(const BeginText&) const = default;
};
struct EndText {  // ET
  bool operator==(const EndText&) const = default;
};
struct TextPosition {  // Td inside a fresh text object: the baseline start
  float x = 0, y = 0;
  bool operator==(const TextPosition&) const = default;
};
struct SetFont {  // Tf
  CertFont font = CertFont::Helvetica;
  float size = 0;
  bool operator==(const SetFont&) const = default;
};
struct ShowText {  // Tj; UTF-8 here, the writer encodes it for the font
  std::string text;
  bool operator==(const ShowText&) const = default;
};
struct FillColour {  // rg
  CertColour colour = CertColour::Ink;
  bool operator==(const FillColour&) const = default;
};
struct StrokeColour {  // RG
  CertColour colour = CertColour::Ink;
  bool operator==(const StrokeColour&) const = default;
};
struct LineWidth {  // w, in points
  float width = 0;
  bool operator==(const LineWidth&) const = default;
};
struct MoveTo {  // m
  float x = 0, y = 0;
  bool operator==(const MoveTo&) const = default;
};
struct LineTo {  // l
  float x = 0, y = 0;
  bool operator==(const LineTo&) const = default;
};
struct ClosePath {  // h
  bool operator==(const ClosePath&) const = default;
};
struct Rectangle {  // re: left, bottom, width, height
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rectangle&) const = default;
};
struct Stroke {  // S
  bool operator==(const Stroke&) const = default;
};
struct Fill {  // f
  bool operator==(const Fill&) const = default;
};
struct FillStroke {  // B
  bool operator==(const FillStroke&) const = default;
};
}  // namespace pdf_op

using PdfOp =
    std::variant<pdf_op::BeginText, pdf_op::EndText, pdf_op::TextPosition, pdf_op::SetFont,
                 pdf_op::ShowText, pdf_op::FillColour, pdf_op::StrokeColour, pdf_op::LineWidth,
                 pdf_op::MoveTo, pdf_op::LineTo, pdf_op::ClosePath, pdf_op::Rectangle,
                 pdf_op::Stroke, pdf_op::Fill, pdf_op::FillStroke>;

// One page: its size in points and its operations. Media, trim and crop box
// all span (0, 0, width_pt, height_pt).
struct PdfPage {
  float width_pt = 0;
  float height_pt = 0;
  std::vector<PdfOp> ops;
};

// A4 portrait, 210 × 297 mm.
inline constexpr float kA4WidthPt = 595.2756f;
inline constexpr float kA4HeightPt = 841.8898f;

inline PdfPage a4_page() { return PdfPage{kA4WidthPt, kA4HeightPt, {}}; }

struct PdfDocument {
  std::string title;  // the only document information we set
  std::vector<PdfPage> pages;
};

}  // namespace kestrove
