#include "evidence/pdf_writer.h"

#include <hpdf.h>
#include <hpdf_objects.h>
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/io_error.h"

namespace kestrove {

namespace {

// One iconv descriptor from UTF-8 to Windows-1252, closed with its owner.
class Cp1252Converter {
 public:
  Cp1252Converter() : cd_(iconv_open("CP1252", "UTF-8")) {}
  ~Cp1252Converter() {
    if (ok()) iconv_close(cd_);
  }
  Cp1252Converter(const Cp1252Converter&) = delete;
  Cp1252Converter& operator=(const Cp1252Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string convert(std::string_view utf8) {
    std::string repaired;
    if (!is_valid_utf8(utf8)) {
      // Each ill-formed sequence becomes U+FFFD, which in turn becomes "?".
      repaired = lossy_utf8(utf8);
      utf8 = repaired;
    }
    std::string out;
    out.reserve(utf8.size());
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char buffer[256];
    while (in_left > 0) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      const size_t r = iconv(cd_, &in, &in_left, &dst, &dst_left);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (a character the code page lacks) or EINVAL (cannot happen on
      // valid UTF-8): show "?" and skip that one character.
      char32_t cp;
      size_t len = utf8_decode(std::string_view(in, in_left), 0, &cp);
      if (len == 0) len = 1;
      out += '?';
      in += len;
      in_left -= len;
    }
    for (char& c : out) {
      // PDF strings could carry NUL, but libharu takes C strings.
      if (c == '\0') c = '?';
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// The first error libharu reported; later calls are skipped once one is set.
struct HaruError {
  HPDF_STATUS error_no = 0;
  HPDF_STATUS detail_no = 0;
};

void record_haru_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
  auto* e = static_cast<HaruError*>(user_data);
  if (e->error_no == 0) {
    e->error_no = error_no;
    e->detail_no = detail_no;
  }
}

struct DocFree {
  void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};
using DocPtr = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree>;

ContextError writer_error(std::string text) {
  return ContextError::message(std::move(text)).context("failed to build the PDF document");
}

class PageRenderer {
 public:
  PageRenderer(HPDF_Doc doc, HPDF_Page page, Cp1252Converter& cp1252)
      : doc_(doc), page_(page), cp1252_(cp1252) {}

  void operator()(const pdf_op::BeginText&) { HPDF_Page_BeginText(page_); }
  void operator()(const pdf_op::EndText&) { HPDF_Page_EndText(page_); }
  void operator()(const pdf_op::TextPosition& op) {
    HPDF_Page_MoveTextPos(page_, pt(op.x), pt(op.y));
  }
  void operator()(const pdf_op::SetFont& op) {
    HPDF_Font font = HPDF_GetFont(doc_, cert_font_name(op.font), "WinAnsiEncoding");
    if (font != nullptr) HPDF_Page_SetFontAndSize(page_, font, op.size);
  }
  void operator()(const pdf_op::ShowText& op) {
    HPDF_Page_ShowText(page_, cp1252_.convert(op.text).c_str());
  }
  void operator()(const pdf_op::FillColour& op) {
    const Rgb c = cert_colour_rgb(op.colour);
    HPDF_Page_SetRGBFill(page_, c.r, c.g, c.b);
  }
  void operator()(const pdf_op::StrokeColour& op) {
    const Rgb c = cert_colour_rgb(op.colour);
    HPDF_Page_SetRGBStroke(page_, c.r, c.g, c.b);
  }
  void operator()(const pdf_op::LineWidth& op) { HPDF_Page_SetLineWidth(page_, op.width); }
  void operator()(const pdf_op::MoveTo& op) { HPDF_Page_MoveTo(page_, pt(op.x), pt(op.y)); }
  void operator()(const pdf_op::LineTo& op) { HPDF_Page_LineTo(page_, pt(op.x), pt(op.y)); }
  void operator()(const pdf_op::ClosePath&) { HPDF_Page_ClosePath(page_); }
  void operator()(const pdf_op::Rectangle& op) {
    HPDF_Page_Rectangle(page_, pt(op.x), pt(op.y), pt(op.width), pt(op.height));
  }
  void operator()(const pdf_op::Stroke&) { HPDF_Page_Stroke(page_); }
  void operator()(const pdf_op::Fill&) { HPDF_Page_Fill(page_); }
  void operator()(const pdf_op::FillStroke&) { HPDF_Page_FillStroke(page_); }

 private:
  static float pt(float mm) { return mm * kPointsPerMm; }

  HPDF_Doc doc_;
  HPDF_Page page_;
  Cp1252Converter& cp1252_;
};

// libharu 2.3 has no call for the trim and crop boxes: they go into the page
// dictionary directly.
void add_box(HPDF_Page page, const char* key, float width, float height) {
  HPDF_Box box{0.0f, 0.0f, width, height};
  HPDF_Array array = HPDF_Box_Array_New(page->mmgr, box);
  if (array != nullptr) HPDF_Dict_Add(page, key, array);
}

// A document kept per thread only to read the standard fonts' metrics.
class FontMetrics {
 public:
  FontMetrics() : doc_(HPDF_New(record_haru_error, &error_)) {
    if (!doc_) return;
    for (CertFont f :
         {CertFont::Helvetica, CertFont::HelveticaBold, CertFont::Courier, CertFont::CourierBold}) {
      fonts_[static_cast<int>(f)] = HPDF_GetFont(doc_.get(), cert_font_name(f), "WinAnsiEncoding");
    }
  }

  // In thousandths of an em; nullopt when the font could not be loaded.
  std::optional<float> width_em1000(std::string_view utf8, CertFont font) {
    HPDF_Font f = fonts_[static_cast<int>(font)];
    if (f == nullptr || !cp1252_.ok()) return std::nullopt;
    const std::string bytes = cp1252_.convert(utf8);
    const HPDF_TextWidth w = HPDF_Font_TextWidth(
        f, reinterpret_cast<const HPDF_BYTE*>(bytes.data()), static_cast<HPDF_UINT>(bytes.size()));
    return static_cast<float>(w.width);
  }

 private:
  HaruError error_;
  DocPtr doc_;
  HPDF_Font fonts_[4] = {};
  Cp1252Converter cp1252_;
};

}  // namespace

float text_width_mm(std::string_view utf8, CertFont font, float size) {
  thread_local FontMetrics metrics;
  if (std::optional<float> w = metrics.width_em1000(utf8, font)) {
    return *w / 1000.0f * size * (25.4f / 72.0f);
  }
  // Without metrics: a generous 0.6 em per byte, which errs towards room.
  return static_cast<float>(utf8.size()) * 0.6f * size * (25.4f / 72.0f);
}

std::string to_cp1252(std::string_view utf8) {
  Cp1252Converter converter;
  if (!converter.ok()) {
    // No converter: keep ASCII, which CP1252 shares, and mark the rest.
    std::string out;
    for (unsigned char c : utf8) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
  }
  return converter.convert(utf8);
}

Result<std::string, ContextError> render_pdf(const PdfDocument& doc) {
  Cp1252Converter cp1252;
  if (!cp1252.ok()) {
    return fail(writer_error("no UTF-8 to CP1252 converter: " + os_error_text(errno)));
  }
  HaruError error;
  DocPtr pdf(HPDF_New(record_haru_error, &error));
  if (!pdf) return fail(writer_error("libharu could not create a document"));
  const auto failed = [&] { return error.error_no != 0; };
  const auto haru_failure = [&] {
    return writer_error(
        fmt::format("libharu error 0x{:04X} (detail {})", error.error_no, error.detail_no));
  };

  HPDF_SetInfoAttr(pdf.get(), HPDF_INFO_TITLE, doc.title.c_str());
  for (const PdfPage& src : doc.pages) {
    if (failed()) break;
    HPDF_Page page = HPDF_AddPage(pdf.get());
    if (page == nullptr) break;
    HPDF_Page_SetWidth(page, src.width_pt);
    HPDF_Page_SetHeight(page, src.height_pt);
    add_box(page, "TrimBox", src.width_pt, src.height_pt);
    add_box(page, "CropBox", src.width_pt, src.height_pt);
    PageRenderer renderer(pdf.get(), page, cp1252);
    for (const PdfOp& op : src.ops) {
      if (failed()) break;
      std::visit(renderer, op);
    }
  }
  if (failed()) return fail(haru_failure());

  if (HPDF_SaveToStream(pdf.get()) != HPDF_OK || failed()) return fail(haru_failure());
  std::string bytes(HPDF_GetStreamSize(pdf.get()), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  HPDF_ResetStream(pdf.get());
  // Reading the whole stream may end on "end of stream", which is success.
  const HPDF_STATUS read =
      HPDF_ReadFromStream(pdf.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  if ((read != HPDF_OK && read != HPDF_STREAM_EOF) ||
      (failed() && error.error_no != HPDF_STREAM_EOF)) {
    return fail(haru_failure());
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace kestrove
