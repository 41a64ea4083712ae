/*
 * Checks the helpers that wrap, centre and draw certificate text, circles, boxes and fingerprint
 * blocks. Wrapping and centring are called directly and their results compared. The drawing
 * helpers append ops to a fresh A4 page; a test then compares the raw op list where order matters,
 * or hands the page to read_page and checks the texts, boxes and shapes it reports. Positions are
 * in millimetres with y growing upwards, while font sizes and line widths are in points.
 */
#include "evidence/certificate_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "page_reading.h"

namespace kestrove {
namespace {

using testing::read_page;
using Lines = std::vector<std::string>;

TEST(PdfWrapLines, Table) {
  const std::string long_word(120, 'x');
  // With a space and 19 digits this makes 80 + 1 + 19 = 100 bytes, exactly the limit; with 20
  // digits it makes 101 and the digits move to the next line.
  const std::string exact80(80, 'a');
  struct Case {
    std::string text;
    std::size_t limit;
    Lines want;
  };
  // Text without words gives no lines at all, not one empty line. In the two rows with a limit of
  // 5, counting characters would let the whole text fit: "a · b" is 5 characters but 6 bytes, so
  // "b" has to wrap.
  const Case cases[] = {
      {"", 100, {}},
      {" \t\n  ", 100, {}},
      {"  lead and trail  ", 100, {"lead and trail"}},
      {"one\ntwo\r\nthree", 100, {"one two three"}},
      // A line may reach the limit exactly; one byte more moves the word on.
      {exact80 + " 1234567890123456789", 100, {exact80 + " 1234567890123456789"}},
      {exact80 + " 12345678901234567890", 100, {exact80, "12345678901234567890"}},
      // A word over the limit is never broken and stands alone.
      {"short " + long_word + " end", 100, {"short", long_word, "end"}},
      {long_word, 10, {long_word}},
      // Lengths are bytes: the em dash counts 3.
      {"a — b", 5, {"a —", "b"}},
      {"a · b", 5, {"a ·", "b"}},
      {"a b c", 3, {"a b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf_wrap_lines(c.text, c.limit), c.want) << "text: " << c.text;
  }
}

TEST(PdfWrapLines, EveryWhiteSpaceCharacterSeparatesWords) {
  // The Unicode White_Space set; each must split "a" from "b".
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t sp : spaces) {
    // The separator goes in twice, so the single space in the result also shows that a run of
    // white space collapses and that the original character is not kept.
    std::string text = "a";
    utf8_append(text, sp);
    utf8_append(text, sp);
    text += "b";
    EXPECT_EQ(pdf_wrap_lines(text, 100), (Lines{"a b"})) << std::hex << "U+" << (int)sp;
  }
  // Not White_Space: zero-width space, word joiner, BOM, Mongolian vowel separator.
  for (char32_t sp : {0x200B, 0x2060, 0xFEFF, 0x180E}) {
    std::string text = "a";
    utf8_append(text, sp);
    text += "b";
    // The text must come back unchanged, with the invisible character still inside its one word.
    EXPECT_EQ(pdf_wrap_lines(text, 100), (Lines{text})) << std::hex << "U+" << (int)sp;
  }
}

TEST(PdfWrapLines, IllFormedBytesStayInTheirWord) {
  // 0xFF never occurs in UTF-8, and 0xC2 needs a continuation byte, which the space after it is
  // not. Wrapping neither drops nor replaces such bytes.
  EXPECT_EQ(pdf_wrap_lines("a\xFF\xC2 b", 100), (Lines{"a\xFF\xC2 b"}));
}

TEST(CentredTextX, HalfAnEmPerCharacter) {
  // The text is 15 characters, so half its estimated width is 15 × 0.5 × 6.5 / 2 = 24.375 pt. At
  // 0.3528 mm a point that is 8.5995 mm, and 177 - 8.5995 = 168.4005. The tolerance is tight
  // enough to notice the conversion factor: the more exact 0.352778 would give 8.5990 and fail.
  EXPECT_NEAR(centred_text_x(177.0f, "SIGNED & SEALED", 6.5f), 168.4005f, 1e-4f);
  EXPECT_NEAR(177.0f - centred_text_x(177.0f, "TAKE 12", 7.5f), 4.6305f, 1e-4f);
  EXPECT_NEAR(176.0f - centred_text_x(176.0f, "Recorded permanently", 7.5f), 13.23f, 1e-4f);
  // Characters, not bytes: "—" and "·" count once each.
  EXPECT_FLOAT_EQ(centred_text_x(100.0f, "—·", 10.0f), centred_text_x(100.0f, "ab", 10.0f));
  // An empty text has no width, so it starts at the centre itself.
  EXPECT_FLOAT_EQ(centred_text_x(50.0f, "", 10.0f), 50.0f);
}

TEST(PdfText, AppendsOneTextObject) {
  PdfPage page = a4_page();
  pdf_text(page, 20.0f, 15.0f, "Page 1 of 2", CertFont::Helvetica, 7.5f, CertColour::Faint);
  const std::vector<PdfOp> want = {
      pdf_op::BeginText{},
      pdf_op::TextPosition{20.0f, 15.0f},
      pdf_op::FillColour{CertColour::Faint},
      pdf_op::SetFont{CertFont::Helvetica, 7.5f},
      pdf_op::ShowText{"Page 1 of 2"},
      pdf_op::EndText{},
  };
  // The comparison covers the order as well as the values: position, colour and font all have to
  // be set inside the text object before the text is shown.
  EXPECT_EQ(page.ops, want);
}

TEST(PdfSectionHeading, FullUpperCaseMapping) {
  // Upper-casing may lengthen a text: "ß" becomes two letters and the "ﬁ" ligature becomes "FI".
  // Mapping byte by byte, or one character to one character, would fail the second row.
  const std::pair<const char*, const char*> cases[] = {
      {"Chain of custody — 3 signed takes", "CHAIN OF CUSTODY — 3 SIGNED TAKES"},
      {"Straße · ﬁne café", "STRASSE · FINE CAFÉ"},
      {"Evidence Certificate", "EVIDENCE CERTIFICATE"},
  };
  for (auto [in, want] : cases) {
    PdfPage page = a4_page();
    pdf_section_heading(page, 238.0f, in);
    auto c = read_page(page);
    ASSERT_EQ(c.texts.size(), 1u);
    EXPECT_EQ(c.texts[0].text, want);
    // The caller gives just the height and the text; the left margin, font, size and colour belong
    // to the heading style. Nothing is computed on the way, so exact comparison works.
    EXPECT_EQ(c.texts[0].x, 20.0f);
    EXPECT_EQ(c.texts[0].y, 238.0f);
    EXPECT_EQ(c.texts[0].font, CertFont::HelveticaBold);
    EXPECT_EQ(c.texts[0].size, 9.0f);
    EXPECT_EQ(c.texts[0].colour, CertColour::Accent);
  }
}

TEST(PdfCircle, FortyVerticesAnticlockwiseFromTheRight) {
  PdfPage page = a4_page();
  // The two optional colours are fill, then outline. With no fill, the ops start with the
  // outline's colour and width, and the path begins at the rightmost point, 177 + 13 = 190.
  pdf_circle(page, 177.0f, 273.0f, 13.0f, std::nullopt, CertColour::Accent, 1.4f);
  ASSERT_GE(page.ops.size(), 3u);
  EXPECT_EQ(page.ops[0], PdfOp(pdf_op::StrokeColour{CertColour::Accent}));
  EXPECT_EQ(page.ops[1], PdfOp(pdf_op::LineWidth{1.4f}));
  EXPECT_EQ(page.ops[2], PdfOp(pdf_op::MoveTo{190.0f, 273.0f}));
  auto c = read_page(page);
  ASSERT_EQ(c.shapes.size(), 1u);
  const auto& s = c.shapes[0];
  // Forty vertices are 9 degrees apart, so ten steps make the quarter turn checked below. A
  // clockwise path would have its lowest point at index 10, at y 260.
  ASSERT_EQ(s.points.size(), 40u);
  EXPECT_FALSE(s.fill);
  EXPECT_EQ(s.outline, CertColour::Accent);
  // Quarter turn: the 10th vertex is the top.
  EXPECT_NEAR(s.points[10].x, 177.0f, 1e-4f);
  EXPECT_NEAR(s.points[10].y, 286.0f, 1e-4f);
  for (const auto& p : s.points) {
    EXPECT_NEAR(std::hypot(p.x - 177.0f, p.y - 273.0f), 13.0f, 1e-3f);
  }
}

TEST(PdfCircle, PaintFollowsTheColoursGiven) {
  PdfPage fill_only = a4_page();
  // Without an outline colour the line width has no use, so neither stroke setting may appear
  // among the ops.
  pdf_circle(fill_only, 24.0f, 100.0f, 1.6f, CertColour::Ink, std::nullopt, 0.0f);
  for (const PdfOp& op : fill_only.ops) {
    EXPECT_FALSE(std::holds_alternative<pdf_op::StrokeColour>(op));
    EXPECT_FALSE(std::holds_alternative<pdf_op::LineWidth>(op));
  }
  EXPECT_EQ(fill_only.ops.front(), PdfOp(pdf_op::FillColour{CertColour::Ink}));
  EXPECT_EQ(fill_only.ops.back(), PdfOp(pdf_op::Fill{}));

  PdfPage both = a4_page();
  pdf_circle(both, 24.0f, 100.0f, 3.2f, CertColour::Accent, CertColour::Ink, 0.6f);
  // When both colours are given, the fill colour comes first, then the outline's colour and width,
  // and one closing op paints both.
  EXPECT_EQ(both.ops[0], PdfOp(pdf_op::FillColour{CertColour::Accent}));
  EXPECT_EQ(both.ops[1], PdfOp(pdf_op::StrokeColour{CertColour::Ink}));
  EXPECT_EQ(both.ops[2], PdfOp(pdf_op::LineWidth{0.6f}));
  EXPECT_EQ(both.ops.back(), PdfOp(pdf_op::FillStroke{}));

  PdfPage none = a4_page();
  // With nothing to paint, not even the path is written, whatever the line width.
  pdf_circle(none, 24.0f, 100.0f, 3.2f, std::nullopt, std::nullopt, 1.0f);
  EXPECT_TRUE(none.ops.empty());
}

TEST(PdfBox, SpansTwentyToOneNinety) {
  PdfPage page = a4_page();
  // The arguments are the bottom edge and the height. Left edge and width are fixed at 20 and 170
  // mm, which puts the right edge at 190.
  pdf_box(page, 162.2f, 47.0f, CertColour::Shade, CertColour::Rule);
  const std::vector<PdfOp> want = {pdf_op::FillColour{CertColour::Shade},
                                   pdf_op::StrokeColour{CertColour::Rule}, pdf_op::LineWidth{0.75f},
                                   pdf_op::Rectangle{20.0f, 162.2f, 170.0f, 47.0f},
                                   pdf_op::FillStroke{}};
  EXPECT_EQ(page.ops, want);
  // In points, as the writer emits them.
  EXPECT_FLOAT_EQ(20.0f * kPointsPerMm, 56.69292f);
  EXPECT_FLOAT_EQ(170.0f * kPointsPerMm, 481.88983f);
}

TEST(FingerprintBlock, HeightsAndLines) {
  struct Case {
    std::size_t length;
    float height;
    std::size_t lines;
  };
  // A line holds 32 characters and takes 5.2 mm, on top of a fixed 21.3 mm: 64 characters need 2
  // lines, 21.3 + 10.4 = 31.7, and 65 need 3, giving 36.9. An empty fingerprint draws no line but
  // still keeps the height of one, 26.5.
  for (Case c : {Case{64, 31.7f, 2}, Case{0, 26.5f, 0}, Case{65, 36.9f, 3}, Case{8, 26.5f, 1},
                 Case{33, 31.7f, 2}}) {
    EXPECT_NEAR(fingerprint_block_height(c.length), c.height, 1e-4f) << c.length;
    PdfPage page = a4_page();
    PackFileInfo file{"a.wav", std::string(c.length, 'f'), 10, true};
    const float next = pdf_file_fingerprint_block(page, 171.6f, "Signed audio", file);
    // The block returns the top for whatever follows: its own bottom edge less a 5 mm gap. Callers
    // stack blocks by passing this value on.
    EXPECT_NEAR(next, 171.6f - c.height - 5.0f, 1e-4f);
    auto content = read_page(page);
    ASSERT_EQ(content.boxes.size(), 1u);
    EXPECT_NEAR(content.boxes[0].y, 171.6f - c.height, 1e-4f);
    EXPECT_NEAR(content.boxes[0].height, c.height, 1e-4f);
    // label, name, status, then the fingerprint lines
    ASSERT_EQ(content.texts.size(), 3 + c.lines) << c.length;
  }
}

TEST(FingerprintBlock, ElementsOfAHexFingerprint) {
  PdfPage page = a4_page();
  const PackFileInfo file{"Night Drive.als",
                          "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", 1536,
                          false};
  pdf_file_fingerprint_block(page, 171.6f, "Project file", file);
  auto c = read_page(page);
  ASSERT_EQ(c.texts.size(), 5u);
  // Positions are worked out by subtracting from the block's top, so they get a tolerance; sizes
  // are passed through and must match exactly.
  const auto expect_run = [](const testing::TextRun& r, float x, float y, CertFont f, float size,
                             CertColour colour, const std::string& text) {
    EXPECT_EQ(r.text, text);
    EXPECT_NEAR(r.x, x, 1e-4f) << text;
    EXPECT_NEAR(r.y, y, 1e-4f) << text;
    EXPECT_EQ(r.font, f) << text;
    EXPECT_EQ(r.size, size) << text;
    EXPECT_EQ(r.colour, colour) << text;
  };
  expect_run(c.texts[0], 25, 165.1f, CertFont::HelveticaBold, 8.5f, CertColour::Grey,
             "Project file");
  expect_run(c.texts[1], 25, 158.6f, CertFont::CourierBold, 10.5f, CertColour::Ink,
             "Night Drive.als");
  expect_run(c.texts[2], 80, 158.6f, CertFont::Helvetica, 8.0f, CertColour::Faint,
             "1.5 KB · file copy not included — fingerprint only");
  expect_run(c.texts[3], 25, 152.1f, CertFont::Courier, 10.0f, CertColour::Ink,
             "9f86d081  884c7d65  9a2feaa0  c55ad015");
  expect_run(c.texts[4], 25, 146.9f, CertFont::Courier, 10.0f, CertColour::Ink,
             "a3bf4f1b  2b0b822c  d15d6c15  b0f00a08");
  // Four groups of 8 digits and three double spaces: 32 + 6 = 38.
  EXPECT_EQ(c.texts[3].text.size(), 38u);
}

TEST(FingerprintBlock, CopyStatusAndSizeTexts) {
  struct Case {
    std::uint64_t bytes;
    bool copy;
    std::string status;
  };
  // The ull suffix makes the product 64 bits wide; 1024 to the fourth power is 2^40 and would
  // overflow an int.
  const std::uint64_t tb = 1024ull * 1024 * 1024 * 1024;
  // Units step by 1024, and whole bytes are printed without a decimal. TB is the largest unit, so
  // 5 × 1024 TB prints as 5120.0 TB and does not move to a further one.
  const Case cases[] = {
      {0, true, "0 B · file copy included in this pack"},
      {1023, false, "1023 B · file copy not included — fingerprint only"},
      {1024, true, "1.0 KB · file copy included in this pack"},
      {1536, true, "1.5 KB · file copy included in this pack"},
      {1048576, true, "1.0 MB · file copy included in this pack"},
      {5 * tb * 1024, true, "5120.0 TB · file copy included in this pack"},
  };
  for (const Case& c : cases) {
    PdfPage page = a4_page();
    pdf_file_fingerprint_block(page, 100.0f, "Signed audio",
                               PackFileInfo{"x", "", c.bytes, c.copy});
    auto content = read_page(page);
    // The empty fingerprint leaves three texts (label, name, status), which puts the status at
    // index 2.
    ASSERT_EQ(content.texts.size(), 3u);
    EXPECT_EQ(content.texts[2].text, c.status);
  }
}

TEST(FingerprintBlock, DamagedFingerprintPrintsReplaced) {
  PdfPage page = a4_page();
  // Cutting at 8 bytes splits the two-byte "é"; each half shows as U+FFFD.
  pdf_file_fingerprint_block(page, 100.0f, "Signed audio",
                             PackFileInfo{"x", "abcdefg\xC3\xA9xyz", 1, true});
  auto c = read_page(page);
  ASSERT_EQ(c.texts.size(), 4u);
  // Grouping runs on the raw bytes and comes before the repair. The 12 bytes split into 8 and 4,
  // leaving 0xC3 at the end of the first group and 0xA9 at the start of the second.
  EXPECT_EQ(c.texts[3].text, "abcdefg\xEF\xBF\xBD  \xEF\xBF\xBDxyz");
}

}  // namespace
}  // namespace kestrove
