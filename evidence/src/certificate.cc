#include "evidence/certificate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "evidence/certificate_drawing.h"
#include "evidence/pdf_writer.h"
#include "platform/files.h"

namespace kestrove {

namespace {

constexpr std::string_view kNoteText =
    "Full technical verification — cryptographic fingerprints, the signature chain, and exactly "
    "how to recheck all of it yourself — is on page 2, and in verify.txt inside this evidence "
    "pack.";

constexpr std::string_view kCheckItParagraph =
    "No special software required beyond something that can compute a SHA-256 hash and check an "
    "Ed25519 signature — any general-purpose scripting language or command-line tool can do both.";

constexpr std::string_view kFingerprintParagraph =
    "Recompute the SHA-256 of each file below and compare it, character for character, against "
    "what's printed here. A single changed byte produces a completely different hash — there is "
    "no partial match.";

constexpr std::string_view kChainParagraph =
    "Every signed entry from the first take up to this one is included in ledger.json. Each "
    "carries an Ed25519 signature made with its signer's key; recomputing each entry's hash and "
    "checking its signature against the matching public key — in order — is what \"verified, no "
    "gaps\" means.";

constexpr std::string_view kSigningKeyParagraph =
    "The SHA-256 of the Ed25519 public key that signed this take. Compare it, character for "
    "character, with a fingerprint the signer gave you by other means: nothing in this pack "
    "can show whose key it is.";

constexpr std::string_view kNoListedKey = "no valid public key is listed for this signer";

constexpr const char* kStepLabels[] = {"File saved", "Fingerprinted", "Signed with key",
                                       "Recorded permanently"};

std::string footer_text(const PackSummary& s) {
  return fmt::format("work_id {} · checkpoint {}", s.work_id, s.entry_id);
}

// Draws a one-line text at its place, at a smaller size when at `size` it
// would run past `max_width` into its neighbour or off the page.
void draw_fitted(PdfPage& page, float x, float y, std::string_view text, CertFont font, float size,
                 CertColour colour, float max_width) {
  pdf_text(page, x, y, text, font, fitted_size(text, font, size, max_width), colour);
}

void draw_footer(PdfPage& page, const PackSummary& s, std::string_view page_number) {
  // Up to 2 mm before the page number at x 172.
  draw_fitted(page, 20.0f, 15.0f, footer_text(s), CertFont::Courier, 6.5f, CertColour::Faint,
              150.0f);
  pdf_text(page, 172.0f, 15.0f, page_number, CertFont::Helvetica, 7.5f, CertColour::Faint);
}

// Draws the lines of a paragraph, line i at top − step × i; returns
// top − step × the number of lines.
float draw_lines(PdfPage& page, const std::vector<std::string>& lines, float top, float step,
                 CertFont font, float size, CertColour colour) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    pdf_text(page, 20.0f, top - step * static_cast<float>(i), lines[i], font, size, colour);
  }
  return top - step * static_cast<float>(lines.size());
}

// The seal vouches for the chain: a page whose chain up to the take has an
// issue leaves its place empty.
void draw_seal(PdfPage& page) {
  pdf_circle(page, 177.0f, 273.0f, 13.0f, std::nullopt, CertColour::Accent, 1.4f);
  pdf_circle(page, 177.0f, 273.0f, 10.5f, std::nullopt, CertColour::Accent, 0.5f);
  pdf_line(page, 171.5f, 273.3f, 175.5f, 269.0f, CertColour::Accent, 2.2f);
  pdf_line(page, 175.5f, 269.0f, 183.5f, 278.5f, CertColour::Accent, 2.2f);
  constexpr std::string_view kCaption = "SIGNED & SEALED";
  pdf_text(page, centred_text_x(177.0f, kCaption, 6.5f), 255.0f, kCaption, CertFont::HelveticaBold,
           6.5f, CertColour::Grey);
}

// The six facts of page 1's box, each value cut into the lines it needs: a
// value too wide for its column wraps inside it, 4.6 mm a line.
struct FactGrid {
  static constexpr float kValueLineStep = 4.6f;
  std::string_view labels[3][2];
  std::vector<std::string> values[3][2];

  // How much taller than 47 mm the box must be to hold the wrapped values.
  float extra_height() const {
    float extra = 0.0f;
    for (int row = 0; row < 3; ++row) extra += row_extra(row);
    return extra;
  }
  float row_extra(int row) const {
    const std::size_t lines =
        std::max<std::size_t>({std::size_t{1}, values[row][0].size(), values[row][1].size()});
    return kValueLineStep * static_cast<float>(lines - 1);
  }
};

FactGrid layout_facts(const PackSummary& s, std::uint64_t n) {
  // Left column up to 3 mm before the right one (x 113); right column up to
  // 3 mm inside the box's edge (x 190).
  constexpr float kColumnWidth[2] = {82.0f, 74.0f};
  const std::string texts[3][2] = {
      {s.signer_name, s.key_created},
      {fmt::format("{} of this session", n), s.files_line},
      {s.chain_status, s.signers_line},
  };
  FactGrid grid{{{"Signed by", "Signing key created"},
                 {"Take", "Files at that moment"},
                 {"Chain up to here", "Credited to"}},
                {}};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 2; ++col) {
      const std::string& v = texts[row][col];
      if (text_width_mm(v, CertFont::Helvetica, 11.0f) <= kColumnWidth[col]) {
        grid.values[row][col].push_back(v);
      } else {
        grid.values[row][col] = fit_lines(v, CertFont::Helvetica, 11.0f, kColumnWidth[col]);
      }
    }
  }
  return grid;
}

// Row by row: left label, left value, right label, right value.
void draw_facts(PdfPage& page, const FactGrid& grid, float y0) {
  constexpr float kColumnX[2] = {28.0f, 113.0f};
  constexpr float kLabelDrop[3] = {8.0f, 21.0f, 34.0f};
  float extra = 0.0f;  // room taken by wrapped values in the rows above
  for (int row = 0; row < 3; ++row) {
    const float label_y = y0 - kLabelDrop[row] - extra;
    const float value_y = label_y - 5.5f;
    for (int col = 0; col < 2; ++col) {
      pdf_text(page, kColumnX[col], label_y, grid.labels[row][col], CertFont::HelveticaBold, 8.0f,
               CertColour::Grey);
      const std::vector<std::string>& lines = grid.values[row][col];
      for (std::size_t i = 0; i < lines.size(); ++i) {
        pdf_text(page, kColumnX[col], value_y - FactGrid::kValueLineStep * static_cast<float>(i),
                 lines[i], CertFont::Helvetica, 11.0f, CertColour::Ink);
      }
    }
    extra += grid.row_extra(row);
  }
}

void draw_timeline(PdfPage& page, std::uint64_t n, float yt) {
  pdf_rule(page, 24.0f, 186.0f, yt, CertColour::Rule, 1.0f);
  const std::vector<TimelineSlot> slots = timeline_slots(n);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const float x = timeline_slot_x(i, slots.size());
    const TimelineSlot& slot = slots[i];
    if (slot.kind == TimelineSlot::Kind::Gap) {
      for (float dx : {0.0f, -3.0f, 3.0f}) {
        pdf_circle(page, x + dx, yt, 0.6f, CertColour::Faint, std::nullopt, 0.0f);
      }
    } else if (slot.take == n) {
      pdf_circle(page, x, yt, 3.2f, CertColour::Accent, CertColour::Ink, 0.6f);
      const std::string label = fmt::format("TAKE {}", n);
      pdf_text(page, centred_text_x(x, label, 7.5f), yt - 7.0f, label, CertFont::HelveticaBold,
               7.5f, CertColour::Accent);
    } else {
      pdf_circle(page, x, yt, 1.6f, CertColour::Ink, std::nullopt, 0.0f);
    }
  }
}

void draw_capture_diagram(PdfPage& page, float yr) {
  const auto cx = [](int i) { return 34.0f + static_cast<float>(i) * 47.333332f; };
  for (int i = 0; i < 4; ++i) {
    if (i < 3) {
      const float next = cx(i + 1);
      pdf_line(page, cx(i) + 7.0f, yr, next - 10.0f, yr, CertColour::Rule, 1.0f);
      pdf_polygon(page, {{next - 7.0f, yr}, {next - 9.6f, yr + 1.4f}, {next - 9.6f, yr - 1.4f}},
                  CertColour::Rule);
    }
    pdf_circle(page, cx(i), yr, 7.0f, CertColour::Shade, CertColour::Ink, 1.0f);
    const std::string number = std::to_string(i + 1);
    pdf_text(page, centred_text_x(cx(i), number, 11.0f), yr - 2.0f, number, CertFont::HelveticaBold,
             11.0f, CertColour::Ink);
    const std::string_view label = kStepLabels[i];
    pdf_text(page, centred_text_x(cx(i), label, 7.5f), yr - 13.0f, label, CertFont::Helvetica, 7.5f,
             CertColour::Grey);
  }
}

// Whose key signed the take, below the chain's paragraph (whose last line
// stands at `y`): the signer's name, the key's fingerprint in groups of eight
// beside it, and what to compare it with.
void draw_signing_key(PdfPage& page, const PackSummary& s, float y) {
  pdf_rule(page, 20.0f, 190.0f, y - 5.0f, CertColour::Rule, 0.75f);
  pdf_section_heading(page, y - 13.0f, "Signing key");
  // Up to 5 mm before the fingerprint at x 80.
  draw_fitted(page, 20.0f, y - 20.0f, s.signer_name, CertFont::HelveticaBold, 11.0f,
              CertColour::Ink, 55.0f);
  if (s.signer_key_fingerprint) {
    const std::vector<std::string> lines = grouped_fingerprint_lines(*s.signer_key_fingerprint);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      pdf_text(page, 80.0f, y - 20.0f - 5.2f * static_cast<float>(i), lines[i], CertFont::Courier,
               10.0f, CertColour::Ink);
    }
  } else {
    pdf_text(page, 80.0f, y - 20.0f, kNoListedKey, CertFont::Helvetica, 9.0f, CertColour::Faint);
  }
  draw_lines(page, fit_lines(kSigningKeyParagraph, CertFont::Helvetica, 8.0f, 170.0f), y - 31.0f,
             4.0f, CertFont::Helvetica, 8.0f, CertColour::Grey);
}

}  // namespace

std::vector<TimelineSlot> timeline_slots(std::uint64_t n) {
  std::vector<TimelineSlot> slots;
  if (n <= 10) {
    for (std::uint64_t t = 1; t <= n; ++t) slots.push_back(TimelineSlot::take_slot(t));
  } else {
    slots.push_back(TimelineSlot::take_slot(1));
    slots.push_back(TimelineSlot::gap());
    // Counted, not compared against n, so the largest take number cannot wrap.
    for (std::uint64_t k = 0; k < 8; ++k) slots.push_back(TimelineSlot::take_slot(n - 7 + k));
  }
  return slots;
}

float timeline_slot_x(std::size_t i, std::size_t count) {
  const float spacing = count >= 2 ? 162.0f / static_cast<float>(count - 1) : 0.0f;
  return 24.0f + static_cast<float>(i) * spacing;
}

float fact_box_top(std::size_t statement_lines) {
  float y = 231.0f;
  for (std::size_t i = 0; i < statement_lines; ++i) y -= 5.6f;
  return y - 5.0f;
}

PdfPage build_certificate_page1(const PackSummary& s) {
  PdfPage page = a4_page();
  // The take's number among the takes: other entries of the history are
  // neither counted nor drawn.
  const std::uint64_t n = s.take_number;

  pdf_section_heading(page, 277.0f, "Evidence Certificate");
  if (s.chain_verified) draw_seal(page);
  // The take label stops 4 mm before the seal's outer ring (x 164).
  draw_fitted(page, 20.0f, 258.0f, s.take_label, CertFont::HelveticaBold, 20.0f, CertColour::Ink,
              140.0f);
  draw_fitted(page, 20.0f, 250.5f, s.timestamp_local, CertFont::Courier, 9.5f, CertColour::Grey,
              170.0f);
  pdf_rule(page, 20.0f, 190.0f, 245.0f, CertColour::Rule, 1.2f);

  pdf_section_heading(page, 238.0f, "What this certifies");
  std::vector<std::string> statement = pdf_wrap_lines(s.statement, kStatementWrap);
  // Lines are counted in bytes; one that the real glyphs would carry past
  // the right margin (a long name in capitals, a word without breaks) makes
  // the whole statement wrap by width instead.
  for (const std::string& line : statement) {
    if (text_width_mm(line, CertFont::Helvetica, 11.5f) > 170.0f) {
      statement = fit_lines(s.statement, CertFont::Helvetica, 11.5f, 170.0f);
      break;
    }
  }
  draw_lines(page, statement, 231.0f, 5.6f, CertFont::Helvetica, 11.5f, CertColour::Ink);
  const float y0 = fact_box_top(statement.size());

  const FactGrid facts = layout_facts(s, n);
  const float extra = facts.extra_height();
  pdf_box(page, y0 - 47.0f - extra, 47.0f + extra, CertColour::Shade, CertColour::Rule);
  draw_facts(page, facts, y0);
  // Everything below the box moves down with it.
  const float yb = y0 - extra;

  pdf_section_heading(page, yb - 55.0f,
                      fmt::format("Chain of custody — {} signed take{}", n, n == 1 ? "" : "s"));
  const float yt = yb - 65.0f;
  draw_timeline(page, n, yt);

  const float yr = std::max(yt - 22.0f, 55.0f);
  pdf_rule(page, 20.0f, 190.0f, yr, CertColour::Rule, 0.75f);
  draw_lines(page, pdf_wrap_lines(kNoteText, kNoteWrap), yr - 5.0f, 4.4f, CertFont::Helvetica, 8.0f,
             CertColour::Faint);

  draw_footer(page, s, "Page 1 of 2");
  return page;
}

PdfPage build_certificate_page2(const PackSummary& s) {
  PdfPage page = a4_page();

  pdf_section_heading(page, 277.0f, "Technical verification");
  pdf_text(page, 20.0f, 268.0f, "How to check this yourself", CertFont::HelveticaBold, 17.0f,
           CertColour::Ink);
  float y = draw_lines(page, pdf_wrap_lines(kCheckItParagraph, kParagraphWrap), 260.0f, 4.6f,
                       CertFont::Helvetica, 9.0f, CertColour::Grey);
  pdf_rule(page, 20.0f, 190.0f, y - 2.0f, CertColour::Rule, 1.0f);

  const float yh = y - 10.0f;
  pdf_section_heading(page, yh, "How this take was captured");
  draw_capture_diagram(page, yh - 18.0f);

  const float yf = yh - 45.0f;
  pdf_section_heading(page, yf, "File fingerprints");
  y = draw_lines(page, pdf_wrap_lines(kFingerprintParagraph, kParagraphWrap), yf - 7.0f, 4.4f,
                 CertFont::Helvetica, 8.5f, CertColour::Grey);
  y -= 4.0f;

  if (s.project_file) y = pdf_file_fingerprint_block(page, y, "Project file", *s.project_file);
  if (s.audio_file) y = pdf_file_fingerprint_block(page, y, "Signed audio", *s.audio_file);
  if (!s.project_file && !s.audio_file) {
    pdf_text(page, 20.0f, y, "This take signed no project or audio file directly.",
             CertFont::Helvetica, 9.5f, CertColour::Faint);
    y -= 8.0f;
  }

  pdf_rule(page, 20.0f, 190.0f, y - 2.0f, CertColour::Rule, 0.75f);
  pdf_section_heading(page, y - 10.0f, "Chain integrity");
  draw_fitted(page, 20.0f, y - 17.0f, s.chain_status, CertFont::HelveticaBold, 12.0f,
              CertColour::Ink, 170.0f);
  const std::vector<std::string> chain_lines = pdf_wrap_lines(kChainParagraph, kParagraphWrap);
  draw_lines(page, chain_lines, y - 23.0f, 4.4f, CertFont::Helvetica, 8.5f, CertColour::Grey);
  draw_signing_key(page, s, y - 23.0f - 4.4f * static_cast<float>(chain_lines.size() - 1));

  draw_footer(page, s, "Page 2 of 2");
  return page;
}

PdfDocument build_certificate_document(const PackSummary& summary) {
  PdfDocument doc;
  doc.title = kCertificateTitle;
  doc.pages.push_back(build_certificate_page1(summary));
  doc.pages.push_back(build_certificate_page2(summary));
  return doc;
}

Result<std::string, ContextError> render_certificate_pdf(const PackSummary& summary) {
  return render_pdf(build_certificate_document(summary));
}

Status<ContextError> write_certificate_pdf(const std::filesystem::path& path,
                                           const PackSummary& summary) {
  KS_ASSIGN_OR_RETURN(const std::string bytes, render_certificate_pdf(summary));
  const auto io_failure = [](int code) {
    return fail(ContextError(IoError::from_errno(code)).context("failed to write certificate.pdf"));
  };
  // O_NOFOLLOW: the preview lands in a shared temporary area, where a planted
  // link must not redirect the write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return io_failure(errno);
  Status<IoError> written = write_all(fd, bytes);
  const int close_errno = ::close(fd) != 0 ? errno : 0;
  if (!written.ok()) {
    return fail(
        ContextError(std::move(written).error()).context("failed to write certificate.pdf"));
  }
  if (close_errno != 0) return io_failure(close_errno);
  return {};
}

}  // namespace kestrove
