/*
 * Checks the certificate writer from the inside out: text conversion to Windows-1252, rendering to
 * bytes in memory, then writing to disk. The rendering tests search the raw PDF bytes for plain
 * markers such as box and font names, so no PDF reader is needed. The file tests share a fixture
 * that gives each one its own temporary folder, and they compare what is on disk with a fresh
 * render. That comparison relies on rendering being repeatable: the same summary must give the
 * same bytes each time.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "evidence/certificate.h"
#include "evidence/pdf_writer.h"
#include "platform/files.h"
#include "sample_summary.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;
using testing::sample_summary;

TEST(ToCp1252, MapsWhatTheCodePageHasAndMarksTheRest) {
  // The euro case is split into two literals because a hex escape takes every hex digit that
  // follows, so "\x805" would be read as one escape. The NUL case passes its length, 3 + 1 + 4 =
  // 8, since the string would otherwise end at the NUL. Invalid input gives one "?" per bad byte,
  // a valid unmapped character one "?" however many bytes it has.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"—", "\x97"},
      {"·", "\xB7"},
      {"café “quoted” €5 …",
       "caf\xE9 \x93quoted\x94 \x80"
       "5 \x85"},
      {"日本語", "???"},
      {"snow ☃ man", "snow ? man"},
      {"emoji 🎵!", "emoji ?!"},  // one "?" for a character outside the BMP
      {"bad \xFF\xFE byte", "bad ?? byte"},
      {std::string("nul\0here", 8), "nul?here"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(to_cp1252(in), want) << in;
  }
}

TEST(RenderPdf, PagesCarryTheTrimAndCropBoxes) {
  auto bytes = render_certificate_pdf(sample_summary());
  ASSERT_TRUE(bytes.ok()) << bytes.error().display();
  const std::string& pdf = *bytes;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("/Title (Evidence Certificate)"), std::string::npos);
  size_t trim = 0, crop = 0;
  // Each search resumes one past the last hit, otherwise it would find the same box forever. Two
  // pages with one box of each kind give 2 and 2.
  for (size_t at = pdf.find("/TrimBox"); at != std::string::npos; at = pdf.find("/TrimBox", at + 1))
    ++trim;
  for (size_t at = pdf.find("/CropBox"); at != std::string::npos; at = pdf.find("/CropBox", at + 1))
    ++crop;
  EXPECT_EQ(trim, 2u);
  EXPECT_EQ(crop, 2u);
  // The standard fonts, referenced by name and not embedded.
  for (const char* font : {"/Helvetica", "/Helvetica-Bold", "/Courier", "/Courier-Bold"}) {
    EXPECT_NE(pdf.find(std::string("/BaseFont ") + font), std::string::npos) << font;
  }
  // This also rules out "/FontFile2", which begins with the same characters.
  EXPECT_EQ(pdf.find("/FontFile"), std::string::npos);
}

// A text beyond Windows-1252 is drawn whole in embedded TrueType faces; a
// document without one embeds none and does not even look for their files.
TEST(RenderPdf, TextsBeyondWindows1252UseEmbeddedFacesOnlyWhenNeeded) {
  UnicodeFontFiles missing;
  missing.regular = {"/nonexistent/DejaVuSans.ttf", "fonts-dejavu-core"};
  missing.fallback = {"/nonexistent/wqy-microhei.ttc", "fonts-wqy-microhei"};

  const PdfDocument western = build_certificate_document(sample_summary());
  auto plain = render_pdf(western);
  ASSERT_TRUE(plain.ok()) << plain.error().display();
  auto plain_without_faces = render_pdf(western, missing);
  ASSERT_TRUE(plain_without_faces.ok()) << plain_without_faces.error().display();
  EXPECT_EQ(*plain, *plain_without_faces);
  EXPECT_EQ(plain->find("/FontFile2"), std::string::npos);
  EXPECT_EQ(plain->find("/Type0"), std::string::npos);

  PackSummary s = sample_summary();
  // Mixes three cases in one name: "ë" is in Windows-1252, the Greek letters are not, and the two
  // ideographs need the fallback face.
  s.signer_name = "Zo\u00eb \u0397\u03bb\u03b9\u03ac\u03b4\u03bf\u03c5 \u5c71\u7530";
  const PdfDocument greek = build_certificate_document(s);
  auto embedded = render_pdf(greek);
  ASSERT_TRUE(embedded.ok()) << embedded.error().display();
  EXPECT_NE(embedded->find("/FontFile2"), std::string::npos);
  EXPECT_NE(embedded->find("/Identity-H"), std::string::npos);
  EXPECT_NE(embedded->find("beginbfrange"), std::string::npos);  // a ToUnicode map readers take

  // A face that can't be read is an error naming it and its package, never
  // a "?" in the name.
  auto failed = render_pdf(greek, missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(),
            "failed to build the PDF document: the font /nonexistent/DejaVuSans.ttf (from the "
            "package fonts-dejavu-core), which draws the characters outside Windows-1252, can't be "
            "read: No such file or directory (os error 2)");
  // Only the fallback is broken here; the regular face keeps its default path and must be readable
  // on the test machine, or the error would name that one instead.
  UnicodeFontFiles no_cjk;
  no_cjk.fallback = missing.fallback;
  failed = render_pdf(greek, no_cjk);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().display().find("/nonexistent/wqy-microhei.ttc (from the package "
                                          "fonts-wqy-microhei)"),
            std::string::npos)
      << failed.error().display();
}

class WriteCertificate : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array rather than a pointer
    // to a literal.
    char tmpl[] = "/tmp/kestrove-cert-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code the removal doesn't throw, so a failed cleanup can't fail a test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(WriteCertificate, MissingFolderFailsWithTheFixedContext) {
  // The message says certificate.pdf for both names, so the preview's real file name never shows
  // up in it.
  for (const char* name : {"certificate.pdf", "evidence-certificate-preview-x.pdf"}) {
    auto r = write_certificate_pdf(dir_ / "no-such-folder" / name, sample_summary());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "failed to write certificate.pdf: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
  }
}

TEST_F(WriteCertificate, WritingTwiceReplacesTheFile) {
  const fs::path path = dir_ / "certificate.pdf";
  // Starts from a long filler file, so that leftover bytes behind a shorter certificate would
  // break the comparison below.
  ASSERT_TRUE(write_file_atomic(path, std::string(200'000, 'x')).ok());
  PackSummary first = sample_summary();
  ASSERT_TRUE(write_certificate_pdf(path, first).ok());
  auto bytes = render_certificate_pdf(first);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(read_file(path).value(), *bytes);

  PackSummary second = sample_summary();
  second.signer_name = "Someone Else";
  ASSERT_TRUE(write_certificate_pdf(path, second).ok());
  EXPECT_EQ(read_file(path).value(), render_certificate_pdf(second).value());
}

TEST_F(WriteCertificate, DoesNotFollowALinkAtThePath) {
  const fs::path target = dir_ / "elsewhere.txt";
  ASSERT_TRUE(write_file_atomic(target, "keep me").ok());
  const fs::path link = dir_ / "evidence-certificate-preview-x.pdf";
  fs::create_symlink(target, link);
  auto r = write_certificate_pdf(link, sample_summary());
  ASSERT_FALSE(r.ok());
  // Only the fixed prefix is checked; the system's reason after it is left open.
  EXPECT_EQ(r.error().display().rfind("failed to write certificate.pdf: ", 0), 0u);
  EXPECT_EQ(read_file(target).value(), "keep me");
}

TEST_F(WriteCertificate, AnySummaryContentIsWritten) {
  PackSummary s;  // every text empty, no files
  // This is 18446744073709551614, one below the largest value, so adding one to it still fits in
  // 64 bits.
  s.causal_position = ~std::uint64_t{0} - 1;
  EXPECT_TRUE(write_certificate_pdf(dir_ / "empty.pdf", s).ok());
  s.signer_name = std::string(5000, 'W');
  // The 5000 letters above offer no space to break a line at. This text adds bytes that are never
  // valid UTF-8, the PDF string delimiters and a line break.
  s.statement = std::string(3000, 'y') + " \xFF\xC0 ( ) \\ \r\n";
  // The second text ends in the first two bytes of a three-byte UTF-8 character, so a decoder must
  // not read past the end.
  s.project_file = PackFileInfo{"(a)\\b", "not hex at all \xE2\x80", 1, false};
  EXPECT_TRUE(write_certificate_pdf(dir_ / "odd.pdf", s).ok());
}

}  // namespace
}  // namespace kestrove
