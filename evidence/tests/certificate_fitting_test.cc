// Texts too wide for their place: they wrap or shrink so nothing overlaps
// and nothing leaves the page, while texts that fit keep the standard layout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "evidence/certificate.h"
#include "evidence/certificate_drawing.h"
#include "evidence/pdf_writer.h"
#include "page_reading.h"
#include "sample_summary.h"

namespace kestrove {
namespace {

using testing::read_page;
using testing::sample_summary;

// Expected widths are glyph widths in em × 10 pt × 0.352778 mm a point, so ten Courier glyphs come
// to about 21.17 mm.
TEST(TextWidth, StandardFontMetrics) {
  // Courier: 600/1000 em a glyph. 10 pt = 3.5278 mm an em.
  EXPECT_NEAR(text_width_mm("abcdefghij", CertFont::Courier, 10.0f), 10 * 0.6f * 3.52778f, 1e-3f);
  // Helvetica: "W" is 944, "i" 222 thousandths of an em.
  EXPECT_NEAR(text_width_mm("W", CertFont::Helvetica, 10.0f), 0.944f * 3.52778f, 1e-3f);
  EXPECT_NEAR(text_width_mm("i", CertFont::Helvetica, 10.0f), 0.222f * 3.52778f, 1e-3f);
  // Measured as drawn: "—" is one CP1252 glyph (1000). A text beyond CP1252
  // is drawn whole in the TrueType faces: "Η" in DejaVu Sans (751) and, in
  // the monospaced face, "Η" (602) and "a" (602) alike; "日" in WenQuanYi
  // Micro Hei (1000).
  EXPECT_NEAR(text_width_mm("—", CertFont::Helvetica, 10.0f), 1.0f * 3.52778f, 1e-3f);
  EXPECT_NEAR(text_width_mm("Η", CertFont::Helvetica, 10.0f), 0.751f * 3.52778f, 1e-3f);
  // One letter beyond CP1252 switches the whole text to the other face. If "a" kept Courier's 600,
  // the sum would be 0.007 mm smaller, which the tolerance catches.
  EXPECT_NEAR(text_width_mm("Ηa", CertFont::Courier, 10.0f), 2 * 0.602f * 3.52778f, 1e-3f);
  EXPECT_NEAR(text_width_mm("日", CertFont::Helvetica, 10.0f), 1.0f * 3.52778f, 1e-3f);
  EXPECT_EQ(text_width_mm("", CertFont::HelveticaBold, 10.0f), 0.0f);
}

TEST(FitLines, WrapsByWidthAndCutsOnlyWordsTooWide) {
  const float max = 40.0f;
  // At 11 pt a "W" is about 3.66 mm wide, so ten fit in 40 mm and eleven do not. The 60-letter
  // word therefore has to be cut, while the words around it stay whole.
  const std::string text = "Maya Lindqvist and the " + std::string(60, 'W') + " Orchestra";
  const auto lines = fit_lines(text, CertFont::Helvetica, 11.0f, max);
  ASSERT_GE(lines.size(), 4u);
  std::string joined;
  for (const auto& l : lines) {
    EXPECT_LE(text_width_mm(l, CertFont::Helvetica, 11.0f), max) << l;
    EXPECT_FALSE(l.empty());
    joined += l;
  }
  // Nothing is lost: the words, without their separating spaces, in order.
  std::string no_spaces;
  // A line break takes the place of a space, so both sides are compared with their spaces removed.
  for (char c : text)
    if (c != ' ') no_spaces += c;
  std::string joined_no_spaces;
  for (char c : joined)
    if (c != ' ') joined_no_spaces += c;
  EXPECT_EQ(joined_no_spaces, no_spaces);
  EXPECT_EQ(lines.front(), "Maya Lindqvist and the");
  // Just the end of the last line is compared, which leaves room for a remainder of the cut word
  // on the same line.
  EXPECT_EQ(lines.back().substr(lines.back().size() - 9), "Orchestra");
  // Cuts fall between characters, never inside one.
  const auto accented =
      fit_lines(std::string(40, 'x') + "ééééééééééééééééééé", CertFont::Courier, 10.0f, 20.0f);
  // A Courier glyph at 10 pt is about 2.12 mm, so nine fit in 20 mm. "é" is two bytes, so a cut
  // counted in bytes could leave half a character, which is not valid UTF-8.
  for (const auto& l : accented) EXPECT_TRUE(is_valid_utf8(l)) << l;
  EXPECT_TRUE(fit_lines(" \n ", CertFont::Courier, 10.0f, 20.0f).empty());
}

TEST(FittedSize, ShrinksOnlyWhatIsTooWide) {
  // A text that fits gets its size back unchanged, so exact equality is right here.
  EXPECT_EQ(fitted_size("Take 12 · 14 Mar 2025, 16:05", CertFont::HelveticaBold, 20.0f, 140.0f),
            20.0f);
  const std::string wide(120, 'M');
  const float size = fitted_size(wide, CertFont::HelveticaBold, 20.0f, 140.0f);
  EXPECT_LT(size, 20.0f);
  EXPECT_LE(text_width_mm(wide, CertFont::HelveticaBold, size), 140.0f);
  // The lower bound stops the size from shrinking further than needed; without it, any tiny size
  // would pass.
  EXPECT_GT(text_width_mm(wide, CertFont::HelveticaBold, size), 139.0f);
}

// Measures at the size the run was drawn with, so shrunk texts are judged by their real extent.
// The result is in millimetres, like x.
float right_edge(const testing::TextRun& t) { return t.x + text_width_mm(t.text, t.font, t.size); }

TEST(CertificateFitting, LongFactValueWrapsInItsColumnAndTheBoxGrows) {
  PackSummary s = sample_summary();
  s.signer_name =
      "The Extraordinarily Long-Named Collective of Session Players, Arrangers and Friends";
  auto c = read_page(build_certificate_page1(s));
  const float y0 = 209.2f;
  std::vector<testing::TextRun> name_lines;
  // The left column's values stand at x 28 in 11 pt. The height limit leaves out the next row's
  // value, which stands at y0 - 31.1 once the row has moved down.
  for (const auto& t : c.texts)
    if (t.x == 28.0f && t.size == 11.0f && t.y > y0 - 26.0f) name_lines.push_back(t);
  ASSERT_EQ(name_lines.size(), 2u);
  EXPECT_NEAR(name_lines[0].y, y0 - 13.5f, 1e-4f);
  EXPECT_NEAR(name_lines[1].y, y0 - 18.1f, 1e-4f);
  // The right column starts at 113, so a limit of 110 keeps a 3 mm gap between the columns.
  for (const auto& t : name_lines) EXPECT_LE(right_edge(t), 110.0f) << t.text;
  // The rows below, the box and everything under it move down 4.6 mm.
  EXPECT_NEAR(c.find_text("Take")->y, y0 - 25.6f, 1e-4f);
  EXPECT_NEAR(c.find_text("Credited to")->y, y0 - 38.6f, 1e-4f);
  EXPECT_NEAR(c.find_text("1 signer")->y, y0 - 44.1f, 1e-4f);
  // One extra line of 4.6 mm raises the box from 47 to 51.6. The top edge stays where it was and
  // the bottom edge gives way.
  ASSERT_EQ(c.boxes.size(), 1u);
  EXPECT_NEAR(c.boxes[0].y + c.boxes[0].height, y0, 1e-4f);
  EXPECT_NEAR(c.boxes[0].height, 51.6f, 1e-4f);
  EXPECT_NEAR(c.find_text("CHAIN OF CUSTODY — 12 SIGNED TAKES")->y, 149.6f, 1e-4f);
  EXPECT_NEAR(c.circles(3.2f).at(0).cy(), 139.6f, 1e-3f);
  // The box is still drawn before (under) the facts.
  bool rect_seen = false;
  // Ops paint in the order they are listed, so a shaded box added after the facts would cover
  // them. The box height therefore has to be known before the first fact is drawn.
  for (const PdfOp& op : build_certificate_page1(s).ops) {
    if (std::holds_alternative<pdf_op::Rectangle>(op)) rect_seen = true;
    if (auto* t = std::get_if<pdf_op::ShowText>(&op); t && t->text == "Signed by") {
      EXPECT_TRUE(rect_seen);
    }
  }
}

TEST(CertificateFitting, StatementTooWideInCapitalsWrapsByWidth) {
  PackSummary s = sample_summary();
  s.statement =
      "On 14 Mar 2025, 16:05, THE EXTRAORDINARY LONG NAMED COLLECTIVE OF SESSION PLAYERS held "
      "these exact files, signed with a key created on 2 Jan 2025, 09:07.";
  // Wrapped by bytes, its first line would run past the right margin.
  const auto by_bytes = pdf_wrap_lines(s.statement, kStatementWrap);
  // Confirms the premise: unless the byte-wrapped line really is wider than the 170 mm text area,
  // the checks below would prove nothing.
  ASSERT_GT(text_width_mm(by_bytes[0], CertFont::Helvetica, 11.5f), 170.0f);
  auto c = read_page(build_certificate_page1(s));
  std::vector<std::string> lines;
  for (const auto& t : c.texts) {
    // On this page the 11.5 pt size marks the statement's lines.
    if (t.size != 11.5f) continue;
    EXPECT_LE(right_edge(t), 190.0f) << t.text;
    lines.push_back(t.text);
  }
  EXPECT_NE(lines, by_bytes);
  EXPECT_EQ(lines, fit_lines(s.statement, CertFont::Helvetica, 11.5f, 170.0f));
  // The fact box has to follow the number of lines actually drawn, not the number that wrapping by
  // bytes would give.
  EXPECT_NEAR(c.boxes.at(0).y + c.boxes[0].height, fact_box_top(lines.size()), 1e-4f);
}

TEST(CertificateFitting, FileNamesMakeRoomInsteadOfRunningIntoTheStatus) {
  struct Case {
    std::size_t name_length;
    bool status_beside_name;
    std::size_t name_lines;
  };
  // A name glyph is 0.6 × 10.5 pt, or 2.2225 mm. Between x 25 and the status at 80 there are 55
  // mm: 24 glyphs take 53.3 and 25 take 55.6. Up to x 185 there are 160 mm: 71 glyphs fit, while
  // 72 take 160.02 and wrap. A name of 200 needs lines of 71, 71 and 58.
  for (Case k : {Case{24, true, 1}, Case{25, false, 1}, Case{71, false, 1}, Case{72, false, 2},
                 Case{200, false, 3}}) {
    SCOPED_TRACE(k.name_length);
    PdfPage page = a4_page();
    const PackFileInfo file{std::string(k.name_length, 'n'),
                            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                            1536, true};
    const float next = pdf_file_fingerprint_block(page, 171.6f, "Project file", file);
    auto c = read_page(page);
    const float extra = 4.6f * static_cast<float>(k.name_lines - 1);
    EXPECT_NEAR(next, 171.6f - 31.7f - extra - 5.0f, 1e-4f);
    EXPECT_NEAR(c.boxes.at(0).height, 31.7f + extra, 1e-4f);
    const auto* status = c.find_text("1.5 KB · file copy included in this pack");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->x, 80.0f);
    // When the name leaves no room beside it, the status moves up to the label's line, 6.5 mm
    // higher, and keeps its x.
    EXPECT_NEAR(status->y, k.status_beside_name ? 158.6f : 165.1f, 1e-4f);
    std::size_t names = 0;
    for (const auto& t : c.texts) {
      // Bold Courier is used for the name alone in this block, so the font picks out its lines.
      if (t.font != CertFont::CourierBold) continue;
      EXPECT_NEAR(t.y, 158.6f - 4.6f * names, 1e-4f);
      EXPECT_LE(right_edge(t), k.status_beside_name ? 80.0f : 185.0f);
      ++names;
    }
    EXPECT_EQ(names, k.name_lines);
    const auto* fp = c.find_text("9f86d081  884c7d65  9a2feaa0  c55ad015");
    ASSERT_NE(fp, nullptr);
    // Extra name lines push the fingerprint down by the same amount that the box grows.
    EXPECT_NEAR(fp->y, 152.1f - extra, 1e-4f);
  }
}

TEST(CertificateFitting, OneLineTextsShrinkToTheirPlace) {
  PackSummary s = sample_summary();
  s.take_label = "Take 12 · " + std::string(100, 'X');
  s.timestamp_local = std::string(120, '9');
  s.work_id = std::string(80, 'w');
  auto c = read_page(build_certificate_page1(s));
  // Finding the complete label as one run shows that it was shrunk, not wrapped.
  const auto* label = c.find_text(s.take_label);
  ASSERT_NE(label, nullptr);
  EXPECT_LT(label->size, 20.0f);
  // The seal's outer ring is centred at 177 with radius 13, so it begins at x 164; the label has
  // to end before it.
  EXPECT_LE(right_edge(*label), 160.0f);
  const auto* time = c.find_text(s.timestamp_local);
  ASSERT_NE(time, nullptr);
  EXPECT_LE(right_edge(*time), 190.0f);
  for (const auto& t : c.texts) {
    if (t.text.rfind("work_id ", 0) == 0) {
      // The page number starts at x 172 on the same baseline, so the footer line has to stop short
      // of it.
      EXPECT_LE(right_edge(t), 170.0f);
    }
  }
  // Texts that fit keep their size.
  EXPECT_EQ(read_page(build_certificate_page1(sample_summary()))
                .find_text(sample_summary().take_label)
                ->size,
            20.0f);
}

}  // namespace
}  // namespace kestrove
