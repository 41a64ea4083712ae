/*
 * Pins down where everything stands on the two certificate pages. Each test starts from
 * sample_summary, changes the fields it cares about, builds a page and looks up the resulting
 * texts, lines, circles and boxes through read_page. Both pages flow downwards: each element's
 * height is derived from the one above, so a change near the top moves the expected numbers below
 * it. On page 1 the length of the statement drives this, on page 2 the number of file blocks. The
 * timeline tests also call the slot functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evidence/certificate.h"
#include "evidence/certificate_drawing.h"
#include "page_reading.h"
#include "sample_summary.h"

namespace kestrove {
namespace {

using testing::read_page;
using testing::sample_summary;

// A statement that wraps to exactly `lines` lines at 84 bytes: fourteen
// five-letter words make 83 bytes, and a fifteenth would pass the limit.
std::string statement_of(std::size_t lines) {
  // Fourteen words take 14 × 5 letters plus 13 spaces, 83 bytes; another word would make 89. Zero
  // lines gives an empty statement.
  std::string s;
  for (std::size_t i = 0; i < lines * 14; ++i) {
    if (!s.empty()) s += ' ';
    s += "lorem";
  }
  return s;
}

// Finds a rule that runs from margin to margin, told apart by its line width, and returns the
// first match or null. The pointer refers into c, so the page content must outlive it.
const testing::StrokedLine* rule_at(const testing::PageContent& c, float width) {
  for (const auto& l : c.lines)
    if (l.width == width && l.x1 == 20.0f && l.x2 == 190.0f) return &l;
  return nullptr;
}

// Page 1 follows the statement's length: the fact box, the chain of custody
// and the closing rule move down with it; the rule stops at y 55.
TEST(CertificatePage1, VerticalLayoutFollowsTheStatement) {
  struct Case {
    std::size_t lines;
    float box_top, heading, track, closing_rule, note0, note1;
  };
  // Each statement line lowers the fact box by 5.6 mm from 226, so three lines give 226 - 16.8 =
  // 209.2. The heading is 55 mm below the box top, the track 10 below the heading and the closing
  // rule 22 below the track. With twenty lines that would put the rule at 49 - 22 = 27, so it is
  // held at 55, and the two notes follow the rule at 5 and 9.4 mm below it.
  const Case cases[] = {
      {0, 226.0f, 171.0f, 161.0f, 139.0f, 134.0f, 129.6f},
      {3, 209.2f, 154.2f, 144.2f, 122.2f, 117.2f, 112.8f},
      {4, 203.6f, 148.6f, 138.6f, 116.6f, 111.6f, 107.2f},
      {10, 170.0f, 115.0f, 105.0f, 83.0f, 78.0f, 73.6f},
      {20, 114.0f, 59.0f, 49.0f, 55.0f, 50.0f, 45.6f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    // Twenty subtractions in single precision drift by about 1e-4.
    const float tol = 2e-4f;
    EXPECT_NEAR(fact_box_top(k.lines), k.box_top, tol);
    PackSummary s = sample_summary();
    s.statement = statement_of(k.lines);
    // Makes sure the generated statement has the intended length before any height is compared
    // with it.
    ASSERT_EQ(pdf_wrap_lines(s.statement, kStatementWrap).size(), k.lines);
    auto c = read_page(build_certificate_page1(s));

    ASSERT_EQ(c.boxes.size(), 1u);
    // A box records its bottom edge, so its top is y plus height.
    EXPECT_NEAR(c.boxes[0].y + c.boxes[0].height, k.box_top, tol);
    EXPECT_NEAR(c.boxes[0].height, 47.0f, 1e-4f);
    EXPECT_EQ(c.boxes[0].fill, CertColour::Shade);
    EXPECT_EQ(c.boxes[0].outline, CertColour::Rule);

    const auto* heading = c.find_text("CHAIN OF CUSTODY — 12 SIGNED TAKES");
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(heading->y, k.heading, tol);

    const testing::StrokedLine* track = nullptr;
    // The track is recognised by its ends, 24 and 186, which are also the centres of the first and
    // last timeline markers.
    for (const auto& l : c.lines)
      if (l.x1 == 24.0f && l.x2 == 186.0f) track = &l;
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->y1, k.track, tol);
    EXPECT_EQ(track->width, 1.0f);
    EXPECT_EQ(track->colour, CertColour::Rule);

    const auto* closing = rule_at(c, 0.75f);
    ASSERT_NE(closing, nullptr);
    EXPECT_NEAR(closing->y1, k.closing_rule, tol);

    const auto* note0 = c.find_text(
        "Full technical verification — cryptographic fingerprints, the signature chain, and "
        "exactly "
        "how to");
    const auto* note1 = c.find_text(
        "recheck all of it yourself — is on page 2, and in verify.txt inside this evidence pack.");
    ASSERT_NE(note0, nullptr);
    ASSERT_NE(note1, nullptr);
    EXPECT_NEAR(note0->y, k.note0, tol);
    EXPECT_NEAR(note1->y, k.note1, tol);

    // The statement lines, 5.6 mm apart from y 231.
    std::size_t statement_runs = 0;
    for (const auto& t : c.texts) {
      // Font and size together pick out the statement's lines; the fact values share the font but
      // are 11 pt.
      if (t.font == CertFont::Helvetica && t.size == 11.5f) {
        EXPECT_NEAR(t.y, 231.0f - 5.6f * statement_runs, 1e-4f);
        ++statement_runs;
      }
    }
    EXPECT_EQ(statement_runs, k.lines);
  }
}

TEST(CertificatePage1, FixedElementsAndFacts) {
  const PackSummary s = sample_summary();
  auto c = read_page(build_certificate_page1(s));
  struct Want {
    std::string text;
    float x, y;
    CertFont font;
    float size;
    CertColour colour;
  };
  // The facts are given relative to the box top: rows are 13 mm apart, each value is 5.5 mm below
  // its label, and the columns start at 28 and 113.
  const float y0 = 209.2f;  // the sample statement wraps to three lines
  ASSERT_EQ(pdf_wrap_lines(s.statement, kStatementWrap).size(), 3u);
  const Want wants[] = {
      {"EVIDENCE CERTIFICATE", 20, 277, CertFont::HelveticaBold, 9, CertColour::Accent},
      {"SIGNED & SEALED", 168.4005f, 255, CertFont::HelveticaBold, 6.5f, CertColour::Grey},
      {"Take 12 · 14 Mar 2025, 16:05", 20, 258, CertFont::HelveticaBold, 20, CertColour::Ink},
      {"2025-03-14T16:05:09.123+01:00", 20, 250.5f, CertFont::Courier, 9.5f, CertColour::Grey},
      {"WHAT THIS CERTIFIES", 20, 238, CertFont::HelveticaBold, 9, CertColour::Accent},
      {"Signed by", 28, y0 - 8, CertFont::HelveticaBold, 8, CertColour::Grey},
      {"Maya Lindqvist", 28, y0 - 13.5f, CertFont::Helvetica, 11, CertColour::Ink},
      {"Signing key created", 113, y0 - 8, CertFont::HelveticaBold, 8, CertColour::Grey},
      {"2 Jan 2025, 09:07", 113, y0 - 13.5f, CertFont::Helvetica, 11, CertColour::Ink},
      {"Take", 28, y0 - 21, CertFont::HelveticaBold, 8, CertColour::Grey},
      {"12 of this session", 28, y0 - 26.5f, CertFont::Helvetica, 11, CertColour::Ink},
      {"Files at that moment", 113, y0 - 21, CertFont::HelveticaBold, 8, CertColour::Grey},
      {"2 files · 48.3 MB", 113, y0 - 26.5f, CertFont::Helvetica, 11, CertColour::Ink},
      {"Chain up to here", 28, y0 - 34, CertFont::HelveticaBold, 8, CertColour::Grey},
      {"verified, no gaps", 28, y0 - 39.5f, CertFont::Helvetica, 11, CertColour::Ink},
      {"Credited to", 113, y0 - 34, CertFont::HelveticaBold, 8, CertColour::Grey},
      {"1 signer", 113, y0 - 39.5f, CertFont::Helvetica, 11, CertColour::Ink},
      {"TAKE 12", 186 - 4.6305f, y0 - 72, CertFont::HelveticaBold, 7.5f, CertColour::Accent},
      {"work_id b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73 · checkpoint "
       "6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42",
       20, 15, CertFont::Courier, 6.5f, CertColour::Faint},
      {"Page 1 of 2", 172, 15, CertFont::Helvetica, 7.5f, CertColour::Faint},
  };
  // "TAKE 12" is centred under the last marker: 7 characters × 0.5 × 7.5 pt, halved, is 4.6305 mm
  // to the left of 186. Its height, y0 - 72, is 7 mm below the track at 144.2.
  for (const Want& w : wants) {
    const auto* t = c.find_text(w.text);
    ASSERT_NE(t, nullptr) << w.text;
    EXPECT_NEAR(t->x, w.x, 1e-4f) << w.text;
    EXPECT_NEAR(t->y, w.y, 1e-4f) << w.text;
    EXPECT_EQ(t->font, w.font) << w.text;
    EXPECT_EQ(t->size, w.size) << w.text;
    EXPECT_EQ(t->colour, w.colour) << w.text;
  }
  // Facts are drawn row by row: left label, left value, right label, right value.
  std::vector<std::string> order;
  for (const auto& t : c.texts)
    if (t.x == 28.0f || t.x == 113.0f) order.push_back(t.text);
  // Three rows of two facts, each with a label and a value, make twelve texts. Index 3 is then the
  // right-hand value of the first row.
  ASSERT_EQ(order.size(), 12u);
  EXPECT_EQ(order[0], "Signed by");
  EXPECT_EQ(order[3], "2 Jan 2025, 09:07");
  EXPECT_EQ(order[11], "1 signer");

  // The seal and the check mark.
  auto accent_rings = c.circles(13.0f);
  ASSERT_EQ(accent_rings.size(), 1u);
  EXPECT_EQ(accent_rings[0].width, 1.4f);
  ASSERT_EQ(c.circles(10.5f).size(), 1u);
  EXPECT_EQ(c.circles(10.5f)[0].width, 0.5f);
  // The check mark is made of two straight strokes, the 2.2 pt lines in the accent colour.
  int check_strokes = 0;
  for (const auto& l : c.lines) {
    if (l.width == 2.2f && l.colour == CertColour::Accent) ++check_strokes;
  }
  EXPECT_EQ(check_strokes, 2);
  const auto* top_rule = rule_at(c, 1.2f);
  ASSERT_NE(top_rule, nullptr);
  EXPECT_EQ(top_rule->y1, 245.0f);
}

// The seal vouches for the chain: when the chain up to the take has an
// issue, its rings, check mark and caption are not drawn, and everything else
// stands where it stood.
TEST(CertificatePage1, NoSealWhenTheChainHasAnIssue) {
  const PackSummary sealed = sample_summary();
  PackSummary unsealed = sample_summary();
  // The status text and the flag are separate fields, so both are changed to describe a chain with
  // an issue.
  unsealed.chain_status = "issue found — see Check history";
  unsealed.chain_verified = false;
  const auto with_seal = read_page(build_certificate_page1(sealed));
  const auto without = read_page(build_certificate_page1(unsealed));
  EXPECT_EQ(with_seal.circles(13.0f).size(), 1u);
  EXPECT_NE(with_seal.find_text("SIGNED & SEALED"), nullptr);

  EXPECT_TRUE(without.circles(13.0f).empty());
  EXPECT_TRUE(without.circles(10.5f).empty());
  EXPECT_EQ(without.find_text("SIGNED & SEALED"), nullptr);
  for (const auto& l : without.lines) EXPECT_NE(l.width, 2.2f) << "a stroke of the check mark";
  // Every other element as on the sealed page.
  ASSERT_EQ(without.texts.size() + 1, with_seal.texts.size());
  for (const auto& t : without.texts) {
    // The status wording differs between the two pages, so its counterpart on the sealed page is
    // looked up under the verified wording.
    const std::string& expected =
        t.text == unsealed.chain_status ? std::string(kChainVerified) : t.text;
    const auto* same = with_seal.find_text(expected);
    ASSERT_NE(same, nullptr) << t.text;
    EXPECT_EQ(same->x, t.x) << t.text;
    EXPECT_EQ(same->y, t.y) << t.text;
  }
  EXPECT_EQ(without.boxes.size(), with_seal.boxes.size());
  // The two missing lines are the strokes of the check mark; the rings are counted as circles, not
  // lines.
  EXPECT_EQ(without.lines.size() + 2, with_seal.lines.size());
}

TEST(CertificatePage1, OneTakeHeadingAndFact) {
  PackSummary s = sample_summary();
  // A count of one needs the singular "TAKE" in the heading.
  s.take_number = 1;
  auto c = read_page(build_certificate_page1(s));
  EXPECT_NE(c.find_text("CHAIN OF CUSTODY — 1 SIGNED TAKE"), nullptr);
  EXPECT_NE(c.find_text("1 of this session"), nullptr);
  EXPECT_NE(c.find_text("TAKE 1"), nullptr);
}

// The take number, not the entry's position in the history, is what page 1
// counts; the largest one does not wrap.
TEST(CertificatePage1, TheTakeNumberIsCounted) {
  PackSummary s = sample_summary();
  // The two numbers are set far apart, so using the wrong one shows: take 3 leaves two small
  // markers, while position 40 would leave eight.
  s.causal_position = 40;
  s.take_number = 3;
  auto c = read_page(build_certificate_page1(s));
  EXPECT_NE(c.find_text("CHAIN OF CUSTODY — 3 SIGNED TAKES"), nullptr);
  EXPECT_NE(c.find_text("3 of this session"), nullptr);
  EXPECT_NE(c.find_text("TAKE 3"), nullptr);
  EXPECT_EQ(c.circles(1.6f).size(), 2u);

  // All bits set gives 2^64 - 1, where adding one would wrap to zero.
  s.take_number = ~std::uint64_t{0};
  c = read_page(build_certificate_page1(s));
  EXPECT_NE(c.find_text("CHAIN OF CUSTODY — 18446744073709551615 SIGNED TAKES"), nullptr);
  EXPECT_NE(c.find_text("18446744073709551615 of this session"), nullptr);
  EXPECT_NE(c.find_text("TAKE 18446744073709551615"), nullptr);
  EXPECT_EQ(c.circles(3.2f).size(), 1u);
  // The timeline then shows take 1, a gap and the last eight takes. The newest has the large
  // marker, which leaves 1 + 7 = 8 small ones.
  EXPECT_EQ(c.circles(1.6f).size(), 8u);
}

TEST(CertificateTimeline, SlotsAndMarkers) {
  using S = TimelineSlot;
  struct Case {
    std::uint64_t n;
    std::vector<S> slots;
  };
  // Up to ten takes get a slot each. Beyond that the row stays at ten slots: take 1, a gap, then
  // takes n - 7 to n. For 11 takes the gap hides 2 and 3, and the row goes on from 4.
  const Case cases[] = {
      {1, {S::take_slot(1)}},
      {2, {S::take_slot(1), S::take_slot(2)}},
      {10,
       {S::take_slot(1), S::take_slot(2), S::take_slot(3), S::take_slot(4), S::take_slot(5),
        S::take_slot(6), S::take_slot(7), S::take_slot(8), S::take_slot(9), S::take_slot(10)}},
      {11,
       {S::take_slot(1), S::gap(), S::take_slot(4), S::take_slot(5), S::take_slot(6),
        S::take_slot(7), S::take_slot(8), S::take_slot(9), S::take_slot(10), S::take_slot(11)}},
      {500,
       {S::take_slot(1), S::gap(), S::take_slot(493), S::take_slot(494), S::take_slot(495),
        S::take_slot(496), S::take_slot(497), S::take_slot(498), S::take_slot(499),
        S::take_slot(500)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    EXPECT_EQ(timeline_slots(k.n), k.slots);
    PackSummary s = sample_summary();
    s.take_number = k.n;
    auto c = read_page(build_certificate_page1(s));
    const float yt = 144.2f;

    auto chosen = c.circles(3.2f);
    ASSERT_EQ(chosen.size(), 1u);
    // The newest take is at the right end of the track, except that a single take stands at the
    // left end.
    EXPECT_NEAR(chosen[0].cx(), k.n == 1 ? 24.0f : 186.0f, 1e-3f);
    EXPECT_NEAR(chosen[0].cy(), yt, 1e-3f);
    EXPECT_EQ(chosen[0].fill, CertColour::Accent);
    EXPECT_EQ(chosen[0].outline, CertColour::Ink);
    EXPECT_EQ(chosen[0].width, 0.6f);

    // Counts the slots without the chosen take and without the gap: 10 takes leave 9 and 11 takes
    // leave 10 - 1 - 1 = 8. The explicit template type is needed because n is 64 bits wide and the
    // literal 10 is an int.
    const std::size_t others = std::min<std::uint64_t>(k.n, 10) - 1 - (k.n > 10 ? 1 : 0);
    auto small = c.circles(1.6f);
    ASSERT_EQ(small.size(), others);
    for (std::size_t i = 0; i < small.size(); ++i) {
      // The gap occupies slot 1 and has no small marker, so from the second marker on the slot
      // index is one ahead of i.
      const std::size_t slot = (k.n > 10 && i > 0) ? i + 1 : i;
      EXPECT_NEAR(small[i].cx(), timeline_slot_x(slot, k.slots.size()), 1e-3f);
      EXPECT_EQ(small[i].fill, CertColour::Ink);
      EXPECT_FALSE(small[i].outline);
    }
    auto dots = c.circles(0.6f);
    if (k.n > 10) {
      // The gap is three dots around the centre of slot 1, 24 + 18 = 42, drawn in the order
      // middle, left, right.
      ASSERT_EQ(dots.size(), 3u);
      EXPECT_NEAR(dots[0].cx(), 42.0f, 1e-3f);
      EXPECT_NEAR(dots[1].cx(), 39.0f, 1e-3f);
      EXPECT_NEAR(dots[2].cx(), 45.0f, 1e-3f);
      EXPECT_EQ(dots[0].fill, CertColour::Faint);
    } else {
      EXPECT_TRUE(dots.empty());
    }
  }
  // Spacing: 2 slots at 24 and 186, 10 slots 18 mm apart.
  EXPECT_FLOAT_EQ(timeline_slot_x(0, 1), 24.0f);
  EXPECT_FLOAT_EQ(timeline_slot_x(1, 2), 186.0f);
  // Ten slots have nine intervals between 24 and 186: 162 / 9 = 18 mm.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_NEAR(timeline_slot_x(i, 10), 24.0f + 18.0f * i, 1e-4f);
  }
  // The largest take numbers do not wrap.
  const std::uint64_t max = ~std::uint64_t{0};
  auto last = timeline_slots(max);
  ASSERT_EQ(last.size(), 10u);
  EXPECT_EQ(last.back(), S::take_slot(max));
  // The first slot after the gap holds n - 7.
  EXPECT_EQ(last[2], S::take_slot(max - 7));
}

// Fails the test but lets it carry on when the text is not found: ASSERT macros need a void
// function, so the helper records the failure and returns an empty run instead of following a null
// pointer. The reference otherwise points into c, which has to stay alive while it is used.
const testing::TextRun& text_at(const testing::PageContent& c, const std::string& text) {
  const auto* t = c.find_text(text);
  EXPECT_NE(t, nullptr) << text;
  static const testing::TextRun missing{};
  return t ? *t : missing;
}

TEST(CertificatePage2, ReferenceHeightsWithBothFiles) {
  auto c = read_page(build_certificate_page2(sample_summary()));
  EXPECT_NEAR(text_at(c, "TECHNICAL VERIFICATION").y, 277.0f, 1e-4f);
  EXPECT_NEAR(text_at(c, "How to check this yourself").y, 268.0f, 1e-4f);
  EXPECT_NEAR(text_at(c, "HOW THIS TAKE WAS CAPTURED").y, 240.8f, 1e-4f);
  EXPECT_NEAR(text_at(c, "FILE FINGERPRINTS").y, 195.8f, 1e-4f);
  EXPECT_NEAR(text_at(c, "CHAIN INTEGRITY").y, 88.2f, 1e-4f);
  const auto& status = text_at(c, "verified, no gaps");
  EXPECT_NEAR(status.y, 81.2f, 1e-4f);
  EXPECT_EQ(status.font, CertFont::HelveticaBold);
  EXPECT_EQ(status.size, 12.0f);

  ASSERT_EQ(c.boxes.size(), 2u);
  // The two blocks stack from 171.6. Each is 31.7 mm high with 5 mm after it, so the second starts
  // at 171.6 - 36.7 = 134.9 and ends at 103.2.
  EXPECT_NEAR(c.boxes[0].y + c.boxes[0].height, 171.6f, 1e-4f);
  EXPECT_NEAR(c.boxes[0].y, 139.9f, 1e-4f);
  EXPECT_NEAR(c.boxes[1].y + c.boxes[1].height, 134.9f, 1e-4f);
  EXPECT_NEAR(c.boxes[1].y, 103.2f, 1e-4f);
  EXPECT_NEAR(text_at(c, "Project file").y, 165.1f, 1e-4f);
  EXPECT_NEAR(text_at(c, "Signed audio").y, 128.4f, 1e-4f);

  // Rules: under the first paragraph at 248.8 (1.0 pt), closing at 96.2 (0.75 pt).
  const auto* first = rule_at(c, 1.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->y1, 248.8f, 1e-4f);
  const auto* closing = rule_at(c, 0.75f);
  ASSERT_NE(closing, nullptr);
  // After the second block and its gap the height is 98.2, and the rule is 2 mm lower. The chain
  // heading follows 8 mm below the rule.
  EXPECT_NEAR(closing->y1, 96.2f, 1e-4f);

  // Paragraph lines: first at 260 and 255.4, second from 188.8, third at 75.2, 70.8, 66.4.
  std::vector<float> grey_9, grey_85;
  for (const auto& t : c.texts) {
    if (t.colour != CertColour::Grey || t.font != CertFont::Helvetica) continue;
    if (t.size == 9.0f) grey_9.push_back(t.y);
    if (t.size == 8.5f) grey_85.push_back(t.y);
  }
  const std::vector<float> want9 = {260.0f, 255.4f};
  const std::vector<float> want85 = {188.8f, 184.4f, 180.0f, 75.2f, 70.8f, 66.4f};
  // The counts are asserted first, because the loops below index both vectors.
  ASSERT_EQ(grey_9.size(), want9.size());
  ASSERT_EQ(grey_85.size(), want85.size());
  for (std::size_t i = 0; i < want9.size(); ++i) EXPECT_NEAR(grey_9[i], want9[i], 1e-4f);
  for (std::size_t i = 0; i < want85.size(); ++i) EXPECT_NEAR(grey_85[i], want85[i], 1e-4f);
  EXPECT_NE(
      c.find_text("signature against the matching public key — in order — is what \"verified, "
                  "no gaps\" means."),
      nullptr);
  EXPECT_NE(c.find_text("Page 2 of 2"), nullptr);
}

TEST(CertificatePage2, CaptureDiagram) {
  auto c = read_page(build_certificate_page2(sample_summary()));
  const float yr = 222.8f;
  // Four centres are spread evenly from 34 to 176: 142 / 3 = 47.3333 mm apart.
  const float cx[4] = {34.0f, 81.3333f, 128.6667f, 176.0f};
  auto steps = c.circles(7.0f);
  ASSERT_EQ(steps.size(), 4u);
  const char* labels[] = {"File saved", "Fingerprinted", "Signed with key", "Recorded permanently"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(steps[i].cx(), cx[i], 1e-3f);
    EXPECT_NEAR(steps[i].cy(), yr, 1e-3f);
    EXPECT_EQ(steps[i].fill, CertColour::Shade);
    EXPECT_EQ(steps[i].outline, CertColour::Ink);
    const auto& number = text_at(c, std::to_string(i + 1));
    // One digit can stand for all four here, because centring counts characters and ignores the
    // real glyph widths.
    EXPECT_NEAR(number.x, centred_text_x(cx[i], "1", 11.0f), 1e-3f);
    EXPECT_NEAR(number.y, yr - 2.0f, 1e-4f);
    const auto& label = text_at(c, labels[i]);
    EXPECT_NEAR(label.y, yr - 13.0f, 1e-4f);
    EXPECT_EQ(label.colour, CertColour::Grey);
  }
  EXPECT_NEAR(text_at(c, "Recorded permanently").x, 176.0f - 13.23f, 1e-4f);
  // Three arrowheads, tips touching the next circle.
  std::vector<testing::Shape> arrows;
  for (const auto& s : c.shapes)
    if (s.points.size() == 3) arrows.push_back(s);
  ASSERT_EQ(arrows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The first vertex is the tip. For the first arrow it lies at 81.3333 - 7 = 74.3333, the left
    // edge of the second circle.
    EXPECT_NEAR(arrows[i].points[0].x, cx[i + 1] - 7.0f, 1e-3f);
    EXPECT_NEAR(arrows[i].points[1].y, yr + 1.4f, 1e-4f);
    EXPECT_EQ(arrows[i].fill, CertColour::Rule);
    EXPECT_FALSE(arrows[i].outline);
  }
  int connectors = 0;
  for (const auto& l : c.lines)
    if (std::fabs(l.y1 - yr) < 1e-4f && l.y1 == l.y2 && l.colour == CertColour::Rule &&
        l.x1 > 30.0f)
      ++connectors;
  EXPECT_EQ(connectors, 3);
}

TEST(CertificatePage2, FileSectionVariants) {
  struct Case {
    bool project, audio;
    std::vector<std::string> labels;
    float closing_rule;
    bool sentence;
  };
  // With one block the rule is at 134.9 - 2 = 132.9, whichever file it describes. With none, a
  // sentence takes the first block's place at 171.6 and the rule follows 10 mm below.
  const Case cases[] = {
      {true, true, {"Project file", "Signed audio"}, 96.2f, false},
      {true, false, {"Project file"}, 132.9f, false},
      {false, true, {"Signed audio"}, 132.9f, false},
      {false, false, {}, 161.6f, true},
  };
  for (const Case& k : cases) {
    PackSummary s = sample_summary();
    if (!k.project) s.project_file.reset();
    if (!k.audio) s.audio_file.reset();
    auto c = read_page(build_certificate_page2(s));
    ASSERT_EQ(c.boxes.size(), k.labels.size());
    for (std::size_t i = 0; i < k.labels.size(); ++i) {
      const auto& label = text_at(c, k.labels[i]);
      // Height depends on the order of drawing, not on the kind of file, so signed audio on its
      // own moves up to the first place.
      EXPECT_NEAR(label.y, (i == 0 ? 171.6f : 134.9f) - 6.5f, 1e-4f);
    }
    const auto* closing = rule_at(c, 0.75f);
    ASSERT_NE(closing, nullptr);
    EXPECT_NEAR(closing->y1, k.closing_rule, 1e-4f);
    const auto* sentence = c.find_text("This take signed no project or audio file directly.");
    // The sentence must be absent as soon as either file is present.
    EXPECT_EQ(sentence != nullptr, k.sentence);
    if (sentence) {
      EXPECT_NEAR(sentence->y, 171.6f, 1e-4f);
      EXPECT_EQ(sentence->colour, CertColour::Faint);
    }
  }
}

TEST(CertificateDocument, TwoA4PagesWithTitle) {
  const PdfDocument doc = build_certificate_document(sample_summary());
  EXPECT_EQ(doc.title, "Evidence Certificate");
  ASSERT_EQ(doc.pages.size(), 2u);
  for (const auto& p : doc.pages) {
    // A4 is 210 × 297 mm; at 72 / 25.4 points a millimetre that is 595.2756 × 841.8898.
    EXPECT_FLOAT_EQ(p.width_pt, 595.2756f);
    EXPECT_FLOAT_EQ(p.height_pt, 841.8898f);
  }
}

}  // namespace
}  // namespace kestrove
