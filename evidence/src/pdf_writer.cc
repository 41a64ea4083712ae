#include "evidence/pdf_writer.h"

#include <fcntl.h>
#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_font.h>
#include <hpdf_fontdef.h>
#include <hpdf_objects.h>
#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"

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

  // The text in Windows-1252, or nothing when a character (or an ill-formed
  // sequence) has no place in it.
  std::optional<std::string> convert_exact(std::string_view utf8) {
    if (!ok() || !is_valid_utf8(utf8)) return std::nullopt;
    std::string out(utf8.size(), '\0');
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* dst = out.data();
    size_t dst_left = out.size();  // never more bytes than the UTF-8 text
    if (iconv(cd_, &in, &in_left, &dst, &dst_left) == static_cast<size_t>(-1) || in_left != 0) {
      return std::nullopt;
    }
    out.resize(out.size() - dst_left);
    for (char& c : out) {
      // PDF strings could carry NUL, but libharu takes C strings.
      if (c == '\0') c = '?';
    }
    return out;
  }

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

// A ToUnicode map for a face that libharu's UTF-8 encoder shows: its codes
// are the characters' own (UTF-16, basic plane), so each code maps to
// itself. libharu's own map for it is not one a reader accepts.
std::string identity_to_unicode_cmap() {
  std::string ranges;
  int count = 0;
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  const auto flush = [&] {
    if (count == 0) return;
    out += fmt::format("{} beginbfrange\n{}endbfrange\n", count, ranges);
    ranges.clear();
    count = 0;
  };
  for (unsigned high = 0; high <= 0xFF; ++high) {
    if (high >= 0xD8 && high <= 0xDF) continue;  // surrogates stand for no character
    ranges += fmt::format("<{0:02X}00> <{0:02X}FF> <{0:02X}00>\n", high);
    if (++count == 100) flush();
  }
  flush();
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// The TrueType faces of one libharu document, loaded when a text first needs
// them: one standing in for each standard font, and the face for the
// characters those lack.
class UnicodeFaces {
 public:
  UnicodeFaces(HPDF_Doc doc, const UnicodeFontFiles& files) : doc_(doc), files_(files) {}

  // One stretch of a text that one face shows.
  struct Run {
    HPDF_Font font = nullptr;
    std::string text;  // UTF-8, basic plane only, no NUL
  };

  // The text cut into runs by the face that shows each character: the one
  // standing in for `font` when it has the glyph, else the fallback face when
  // that has it, else the first again (which then shows its empty box). A NUL
  // and a character beyond U+FFFF, which libharu's encoder can't carry, are
  // shown as U+FFFD. Fails when a face needed can't be loaded.
  Result<std::vector<Run>, ContextError> runs(std::string_view utf8, CertFont font) {
    KS_ASSIGN_OR_RETURN(HPDF_Font primary, face(static_cast<std::size_t>(font)));
    const std::string text = lossy_utf8(utf8);
    std::vector<Run> out;
    for (std::size_t i = 0; i < text.size();) {
      char32_t cp = 0;
      std::size_t len = utf8_decode(text, i, &cp);
      if (len == 0) len = 1;
      i += len;
      if (cp == 0 || cp > 0xFFFF) cp = 0xFFFD;
      HPDF_Font chosen = primary;
      std::size_t chosen_index = static_cast<std::size_t>(font);
      if (!has_glyph(primary, cp)) {
        KS_ASSIGN_OR_RETURN(HPDF_Font fallback, face(kFallback));
        if (has_glyph(fallback, cp)) {
          chosen = fallback;
          chosen_index = kFallback;
        }
      }
      mark_parts(chosen_index, glyph_of(chosen, cp), 0);
      if (out.empty() || out.back().font != chosen) out.push_back(Run{chosen, {}});
      utf8_append(out.back().text, cp);
    }
    return out;
  }

 private:
  static constexpr std::size_t kFallback = 4;

  static HPDF_FontDef fontdef_of(HPDF_Font font) {
    return static_cast<HPDF_FontAttr>(font->attr)->fontdef;
  }
  static HPDF_UINT16 glyph_of(HPDF_Font font, char32_t cp) {
    return HPDF_TTFontDef_GetGlyphid(fontdef_of(font), static_cast<HPDF_UINT16>(cp));
  }
  static bool has_glyph(HPDF_Font font, char32_t cp) { return glyph_of(font, cp) != 0; }

  // libharu embeds only the glyphs a text uses, and of a composite glyph
  // (one drawn from other glyphs, as most of WenQuanYi Micro Hei's
  // ideographs are) it misses the parts: the character would show empty.
  // The parts are read from the face's file and marked as used too.
  void mark_parts(std::size_t index, HPDF_UINT16 gid, int depth) {
    auto* attr = static_cast<HPDF_TTFontDefAttr>(fontdef_of(fonts_[index])->attr);
    if (gid == 0 || gid >= attr->num_glyphs || depth > 8 || !files_open_[index].valid()) return;
    std::uint64_t at = attr->glyph_tbl.offsets[gid];
    if (attr->header.index_to_loc_format == 0) at *= 2;
    at += attr->glyph_tbl.base_offset;
    const int fd = files_open_[index].get();
    const auto read_u16 = [&](std::uint64_t where, std::uint16_t& value) {
      unsigned char b[2];
      if (::pread(fd, b, 2, static_cast<off_t>(where)) != 2) return false;
      value = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      return true;
    };
    std::uint16_t contours = 0;
    if (!read_u16(at, contours) || contours != 0xFFFF) return;  // not composite
    // After the 10-byte glyph header, one record a part: flags, glyph,
    // its offset (two bytes or two words) and its scale (none, one, two or
    // four 2.14 numbers).
    std::uint64_t p = at + 10;
    for (int parts = 0; parts < 64; ++parts) {
      std::uint16_t flags = 0, part = 0;
      if (!read_u16(p, flags) || !read_u16(p + 2, part)) return;
      if (part < attr->num_glyphs && attr->glyph_tbl.flgs[part] != 1) {
        attr->glyph_tbl.flgs[part] = 1;
        mark_parts(index, part, depth + 1);
      }
      p += 4 + ((flags & 0x0001) ? 4 : 2);
      if (flags & 0x0008) {
        p += 2;
      } else if (flags & 0x0040) {
        p += 4;
      } else if (flags & 0x0080) {
        p += 8;
      }
      if (!(flags & 0x0020)) return;  // no more parts
    }
  }

  const SystemFontFile& file(std::size_t index) const {
    switch (index) {
      case 0:
        return files_.regular;
      case 1:
        return files_.bold;
      case 2:
        return files_.mono;
      case 3:
        return files_.mono_bold;
      default:
        return files_.fallback;
    }
  }

  Result<HPDF_Font, ContextError> face(std::size_t index) {
    if (fonts_[index] != nullptr) return fonts_[index];
    const SystemFontFile& f = file(index);
    const auto unusable = [&](std::string why) {
      return fail(ContextError::message(
          fmt::format("the font {} (from the package {}), which draws the characters outside "
                      "Windows-1252, {}",
                      f.path, f.package, why)));
    };
    // libharu says no more than that it failed: look at the file first. It
    // stays open for reading the parts of composite glyphs.
    UniqueFd file(::open(f.path, O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return unusable("can't be read: " + os_error_text(errno));
    if (!utf_encodings_) {
      HPDF_UseUTFEncodings(doc_);
      // Font files go in compressed; a document that needs none stays as it
      // always was.
      HPDF_SetCompressionMode(doc_, HPDF_COMP_METADATA);
      utf_encodings_ = true;
    }
    const char* name = index == kFallback ? HPDF_LoadTTFontFromFile2(doc_, f.path, 0, HPDF_TRUE)
                                          : HPDF_LoadTTFontFromFile(doc_, f.path, HPDF_TRUE);
    HPDF_Font font = name != nullptr ? HPDF_GetFont(doc_, name, "UTF-8") : nullptr;
    if (font == nullptr) return unusable("can't be used: libharu does not take it");
    HPDF_Dict cmap = HPDF_DictStream_New(doc_->mmgr, doc_->xref);
    if (cmap == nullptr ||
        HPDF_Stream_WriteStr(cmap->stream, identity_to_unicode_cmap().c_str()) != HPDF_OK ||
        HPDF_Dict_Add(font, "ToUnicode", cmap) != HPDF_OK) {
      return unusable("can't be used: libharu does not take it");
    }
    fonts_[index] = font;
    files_open_[index] = std::move(file);
    return font;
  }

  HPDF_Doc doc_;
  UnicodeFontFiles files_;
  std::array<HPDF_Font, 5> fonts_{};
  std::array<UniqueFd, 5> files_open_;
  bool utf_encodings_ = false;
};

class PageRenderer {
 public:
  PageRenderer(HPDF_Doc doc, HPDF_Page page, Cp1252Converter& cp1252, UnicodeFaces& faces)
      : doc_(doc), page_(page), cp1252_(cp1252), faces_(faces) {}

  // The first failure to show a text, when there was one.
  std::optional<ContextError>& failure() { return failure_; }

  // Everything but a text shown sets the font it was given first.
  template <class Op>
  void operator()(const Op& op) {
    apply_font();
    draw(op);
  }
  // The font of the text that follows is chosen with the text.
  void operator()(const pdf_op::SetFont& op) {
    apply_font();
    font_ = op;
  }
  void operator()(const pdf_op::ShowText& op) {
    const pdf_op::SetFont font = font_.value_or(pdf_op::SetFont{});
    font_.reset();
    if (std::optional<std::string> bytes = cp1252_.convert_exact(op.text)) {
      set_standard_font(font);
      HPDF_Page_ShowText(page_, bytes->c_str());
      return;
    }
    auto runs = faces_.runs(op.text, font.font);
    if (!runs.ok()) {
      if (!failure_) failure_ = std::move(runs).error();
      return;
    }
    for (const UnicodeFaces::Run& run : runs.value()) {
      HPDF_Page_SetFontAndSize(page_, run.font, font.size);
      HPDF_Page_ShowText(page_, run.text.c_str());
    }
  }

 private:
  static float pt(float mm) { return mm * kPointsPerMm; }

  void set_standard_font(const pdf_op::SetFont& op) {
    HPDF_Font font = HPDF_GetFont(doc_, cert_font_name(op.font), "WinAnsiEncoding");
    if (font != nullptr) HPDF_Page_SetFontAndSize(page_, font, op.size);
  }
  // A font set and followed by no text is set as it was given.
  void apply_font() {
    if (font_) set_standard_font(*font_);
    font_.reset();
  }

  void draw(const pdf_op::BeginText&) { HPDF_Page_BeginText(page_); }
  void draw(const pdf_op::EndText&) { HPDF_Page_EndText(page_); }
  void draw(const pdf_op::TextPosition& op) { HPDF_Page_MoveTextPos(page_, pt(op.x), pt(op.y)); }
  void draw(const pdf_op::FillColour& op) {
    const Rgb c = cert_colour_rgb(op.colour);
    HPDF_Page_SetRGBFill(page_, c.r, c.g, c.b);
  }
  void draw(const pdf_op::StrokeColour& op) {
    const Rgb c = cert_colour_rgb(op.colour);
    HPDF_Page_SetRGBStroke(page_, c.r, c.g, c.b);
  }
  void draw(const pdf_op::LineWidth& op) { HPDF_Page_SetLineWidth(page_, op.width); }
  void draw(const pdf_op::MoveTo& op) { HPDF_Page_MoveTo(page_, pt(op.x), pt(op.y)); }
  void draw(const pdf_op::LineTo& op) { HPDF_Page_LineTo(page_, pt(op.x), pt(op.y)); }
  void draw(const pdf_op::ClosePath&) { HPDF_Page_ClosePath(page_); }
  void draw(const pdf_op::Rectangle& op) {
    HPDF_Page_Rectangle(page_, pt(op.x), pt(op.y), pt(op.width), pt(op.height));
  }
  void draw(const pdf_op::Stroke&) { HPDF_Page_Stroke(page_); }
  void draw(const pdf_op::Fill&) { HPDF_Page_Fill(page_); }
  void draw(const pdf_op::FillStroke&) { HPDF_Page_FillStroke(page_); }

  HPDF_Doc doc_;
  HPDF_Page page_;
  Cp1252Converter& cp1252_;
  UnicodeFaces& faces_;
  std::optional<pdf_op::SetFont> font_;  // set, and not yet used by a text
  std::optional<ContextError> failure_;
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
    if (std::optional<std::string> bytes = cp1252_.convert_exact(utf8)) {
      const HPDF_TextWidth w =
          HPDF_Font_TextWidth(f, reinterpret_cast<const HPDF_BYTE*>(bytes->data()),
                              static_cast<HPDF_UINT>(bytes->size()));
      return static_cast<float>(w.width);
    }
    // Shown in the TrueType faces, as render_pdf shows it.
    auto runs = faces_.runs(utf8, font);
    if (!runs.ok()) return std::nullopt;
    float width = 0;
    for (const UnicodeFaces::Run& run : runs.value()) {
      for (std::size_t i = 0; i < run.text.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_decode(run.text, i, &cp);
        i += len == 0 ? 1 : len;
        width +=
            static_cast<float>(HPDF_Font_GetUnicodeWidth(run.font, static_cast<HPDF_UNICODE>(cp)));
      }
    }
    return width;
  }

 private:
  HaruError error_;
  DocPtr doc_;
  HPDF_Font fonts_[4] = {};
  Cp1252Converter cp1252_;
  UnicodeFaces faces_{doc_.get(), UnicodeFontFiles{}};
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

Result<std::string, ContextError> render_pdf(const PdfDocument& doc,
                                             const UnicodeFontFiles& fonts) {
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
  UnicodeFaces faces(pdf.get(), fonts);
  for (const PdfPage& src : doc.pages) {
    if (failed()) break;
    HPDF_Page page = HPDF_AddPage(pdf.get());
    if (page == nullptr) break;
    HPDF_Page_SetWidth(page, src.width_pt);
    HPDF_Page_SetHeight(page, src.height_pt);
    add_box(page, "TrimBox", src.width_pt, src.height_pt);
    add_box(page, "CropBox", src.width_pt, src.height_pt);
    PageRenderer renderer(pdf.get(), page, cp1252, faces);
    for (const PdfOp& op : src.ops) {
      if (failed() || renderer.failure()) break;
      std::visit(renderer, op);
    }
    // A text that can't be shown in full is never shown in part.
    if (renderer.failure()) {
      return fail(std::move(*renderer.failure()).context("failed to build the PDF document"));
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
