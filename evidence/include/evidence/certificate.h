#pragma once
// The evidence certificate of one take: a two-page A4 PDF. Page 1 says in
// plain words what was signed, by whom and when, and where the take stands in
// the session's chain; page 2 is the technical verification (capture steps,
// file fingerprints, chain integrity). Everything comes from one PackSummary;
// nothing is checked against the store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "evidence/pack_summary.h"
#include "evidence/pdf_page.h"
#include "platform/result.h"

namespace kestrove {

// One position on page 1's chain-of-custody timeline.
struct TimelineSlot {
  enum class Kind { Take, Gap };
  Kind kind = Kind::Take;
  std::uint64_t take = 0;  // the take number (causal position + 1); 0 for a gap

  static TimelineSlot take_slot(std::uint64_t n) { return {Kind::Take, n}; }
  static TimelineSlot gap() { return {Kind::Gap, 0}; }
  bool operator==(const TimelineSlot&) const = default;
};

// Takes 1..n when n ≤ 10; otherwise take 1, a gap and the last eight takes.
std::vector<TimelineSlot> timeline_slots(std::uint64_t n);
// x of slot i: 24 + i × 162 / (count − 1), or 24 for a single slot.
float timeline_slot_x(std::size_t i, std::size_t count);

// Top edge of page 1's fact box for a statement of `statement_lines` lines:
// 231, less 5.6 per line, less 5 (single precision, subtracted in turn).
float fact_box_top(std::size_t statement_lines);

inline constexpr std::size_t kStatementWrap = 84;
inline constexpr std::size_t kNoteWrap = 100;
inline constexpr std::size_t kParagraphWrap = 100;

inline constexpr const char* kCertificateTitle = "Evidence Certificate";

PdfPage build_certificate_page1(const PackSummary& summary);
PdfPage build_certificate_page2(const PackSummary& summary);

// Both pages, titled "Evidence Certificate".
PdfDocument build_certificate_document(const PackSummary& summary);

// The certificate as PDF bytes.
Result<std::string, ContextError> render_certificate_pdf(const PackSummary& summary);

// Writes the certificate to `path`, creating the file or replacing its
// content; the parent folder is not created. A failed write reads
// "failed to write certificate.pdf: <system error>" whatever the file's name.
Status<ContextError> write_certificate_pdf(const std::filesystem::path& path,
                                           const PackSummary& summary);

}  // namespace kestrove
