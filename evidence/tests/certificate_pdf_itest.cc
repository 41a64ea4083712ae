// Writes certificates and reads them back with the poppler tools: pdfinfo for
// the page boxes and the title, pdftotext for the texts and their positions,
// pdftoppm for pictures of both pages.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "evidence/certificate.h"
#include "evidence/certificate_drawing.h"
#include "evidence/pdf_writer.h"
#include "sample_summary.h"
#include "shell_command.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;
using testing::sample_summary;

// Runs a fixed command line and returns its standard output; fails the test
// on a non-zero exit.
std::string run(const std::string& command) {
  std::string out;
  EXPECT_EQ(testing::run_command(command, out), 0) << command;
  return out;
}

std::string quoted(const fs::path& p) { return testing::shell_quoted(p.string()); }

class CertificatePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrove-cert-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path write(const PackSummary& s, const std::string& name = "certificate.pdf") {
    const fs::path path = dir_ / name;
    auto r = write_certificate_pdf(path, s);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return path;
  }

  fs::path dir_;
};

// A summary whose user texts are 120 characters long.
PackSummary long_text_summary() {
  PackSummary s = sample_summary();
  std::string name =
      "The Extraordinarily Long-Named Collective of Session Players, Arrangers and Friends — Live "
      "at Studio Nord, Stockholm";
  name.resize(120, '!');
  s.signer_name = name;
  s.statement = "On 14 Mar 2025, 16:05, " + name +
                " held these exact files, signed with a key created on 2 Jan 2025, 09:07. Any "
                "change to them after that date breaks the signature — so this is what the work "
                "looked like before anything else existed.";
  std::string file =
      "2025-03-14 Night Drive — extended club mix with the new bridge idea and alternative vocal "
      "takes (final final v3)";
  file.resize(116, 'x');
  s.project_file->name = file + ".als";
  s.audio_file->name = file + ".wav";
  return s;
}

TEST_F(CertificatePdf, PdfinfoShowsA4BoxesAndTitle) {
  const fs::path path = write(sample_summary());
  const std::string info = run("pdfinfo -f 1 -l 2 -box " + quoted(path));
  EXPECT_NE(info.find("Title:           Evidence Certificate\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  for (const char* page : {"1", "2"}) {
    const std::string p = std::string("Page    ") + page;
    EXPECT_NE(info.find(p + " size:  595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    for (const char* box : {"MediaBox:  ", "CropBox:   ", "TrimBox:   "}) {
      EXPECT_NE(info.find(p + " " + box + "    0.00     0.00   595.28   841.89"), std::string::npos)
          << p << " " << box << "\n"
          << info;
    }
  }
  // No document information of our own beyond the title.
  EXPECT_EQ(info.find("Author:"), std::string::npos);
  EXPECT_EQ(info.find("Subject:"), std::string::npos);
  EXPECT_EQ(info.find("Keywords:"), std::string::npos);
}

TEST_F(CertificatePdf, PdftotextReadsTheKeyTexts) {
  PackSummary s = sample_summary();
  s.audio_file->name = "Ünïcödé ☃ 日本語 bounce.wav";
  s.key_created = "(a) \\ b) c(";  // PDF string delimiters and the escape character
  const fs::path path = write(s);
  const std::string page1 = run("pdftotext -f 1 -l 1 -layout " + quoted(path) + " -");
  const std::string page2 = run("pdftotext -f 2 -l 2 -layout " + quoted(path) + " -");
  for (const char* want : {
           "EVIDENCE CERTIFICATE",
           "SIGNED & SEALED",
           "Take 12 · 14 Mar 2025, 16:05",
           "2025-03-14T16:05:09.123+01:00",
           "WHAT THIS CERTIFIES",
           "signature — so this is what the work looked like before anything else existed.",
           "Maya Lindqvist",
           "2 files · 48.3 MB",
           "12 of this session",
           "(a) \\ b) c(",
           "CHAIN OF CUSTODY — 12 SIGNED TAKES",
           "TAKE 12",
           "Full technical verification — cryptographic fingerprints",
           "work_id b3e0d5c1-7a24-4f6e-8d19-2c5a6e9f0b73 · checkpoint "
           "6f1c2a9e-3b7d-4e21-9a55-0c8f7d3e1b42",
           "Page 1 of 2",
       }) {
    EXPECT_NE(page1.find(want), std::string::npos) << want << "\n" << page1;
  }
  for (const char* want : {
           "TECHNICAL VERIFICATION",
           "How to check this yourself",
           "signature — any general-purpose scripting language",
           "Recorded permanently",
           "Night Drive.als",
           "179.1 KB · file copy included in this pack",
           "48.3 MB · file copy not included — fingerprint only",
           // Outside Windows-1252, in the embedded TrueType faces.
           "Ünïcödé ☃ 日本語 bounce.wav",
           "CHAIN INTEGRITY",
           "verified, no gaps",
           "is what \"verified, no gaps\" means.",
           "Page 2 of 2",
       }) {
    EXPECT_NE(page2.find(want), std::string::npos) << want << "\n" << page2;
  }
  // The fingerprint in its groups of eight (the layout mode widens the gaps).
  std::string squeezed;
  for (char ch : page2) {
    if (ch == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += ch;
  }
  EXPECT_NE(squeezed.find(" 9f86d081 884c7d65 9a2feaa0 c55ad015\n"), std::string::npos);
  EXPECT_NE(squeezed.find(" a3bf4f1b 2b0b822c d15d6c15 b0f00a08\n"), std::string::npos);
}

// Dark pixels of page 1 of a PDF, rendered in grey at 72 dpi.
std::size_t dark_pixels(const fs::path& pdf, const fs::path& dir) {
  run("pdftoppm -r 72 -gray -f 1 -l 1 " + quoted(pdf) + " " + quoted(dir / "page"));
  std::ifstream in(dir / "page-1.pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  std::size_t dark = 0;
  for (int i = 0; i < width * height; ++i) {
    if (in.get() < 128) ++dark;
  }
  return dark;
}

// Every character draws, not only its place: most ideographs of WenQuanYi
// Micro Hei are drawn from parts, and a character whose parts were left out
// of the embedded face would show empty (while pdftotext still read it).
TEST_F(CertificatePdf, CharactersBuiltFromPartsDraw) {
  for (const char* text : {"\u591c", "\u8a9e", "\u4eac", "\u5c71", "\u0397"}) {
    SCOPED_TRACE(text);
    PdfDocument doc{"t", {a4_page()}};
    pdf_text(doc.pages[0], 20, 200, text, CertFont::CourierBold, 60, CertColour::Ink);
    auto bytes = render_pdf(doc);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    {
      std::ofstream out(dir_ / "one.pdf", std::ios::binary);
      out << *bytes;
    }
    EXPECT_GT(dark_pixels(dir_ / "one.pdf", dir_), 100u);
  }
}

struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

// Word boxes of one page from pdftotext -bbox.
std::vector<Word> words_of(const fs::path& pdf, int page) {
  const std::string html = run("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                               std::to_string(page) + " " + quoted(pdf) + " -");
  // <word xMin="…" yMin="…" xMax="…" yMax="…">text</word>
  const auto attr = [](const std::string& tag, const std::string& name) {
    const size_t at = tag.find(name + "=\"");
    return at == std::string::npos ? 0.0 : std::stod(tag.substr(at + name.size() + 2));
  };
  std::vector<Word> words;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at)) {
    const size_t tag_end = html.find('>', at);
    const size_t close = html.find("</word>", tag_end);
    if (tag_end == std::string::npos || close == std::string::npos) break;
    const std::string tag = html.substr(at, tag_end - at);
    words.push_back({attr(tag, "xMin"), attr(tag, "yMin"), attr(tag, "xMax"), attr(tag, "yMax"),
                     html.substr(tag_end + 1, close - tag_end - 1)});
    at = close;
  }
  return words;
}

// No word leaves the page and no two words overlap, for ordinary texts and
// for 120-character names.
TEST_F(CertificatePdf, TextsStayOnThePageWithoutOverlap) {
  for (const PackSummary& summary : {sample_summary(), long_text_summary()}) {
    const fs::path path = write(summary);
    SCOPED_TRACE(summary.signer_name);
    for (int page : {1, 2}) {
      const std::vector<Word> words = words_of(path, page);
      ASSERT_GT(words.size(), 50u) << page;
      for (const Word& w : words) {
        EXPECT_GE(w.x0, 56.0) << w.text;           // 20 mm margin
        EXPECT_LE(w.x1, 595.28 - 40.0) << w.text;  // within about 196 mm
        EXPECT_GE(w.y0, 0.0) << w.text;
        EXPECT_LE(w.y1, 841.89) << w.text;
      }
      for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = i + 1; j < words.size(); ++j) {
          const Word& a = words[i];
          const Word& b = words[j];
          // Shrunk by half a point: touching boxes are not overlapping.
          const bool overlap =
              a.x0 + 0.5 < b.x1 && b.x0 + 0.5 < a.x1 && a.y0 + 0.5 < b.y1 && b.y0 + 0.5 < a.y1;
          EXPECT_FALSE(overlap) << "page " << page << ": \"" << a.text << "\" and \"" << b.text
                                << "\"";
        }
      }
    }
  }
}

// Pictures of both pages, for a person to look at. Set QC_CERT_PNG_DIR to
// keep them; otherwise they go with the test's temporary folder.
TEST_F(CertificatePdf, PdftoppmRendersBothPages) {
  const char* keep = std::getenv("QC_CERT_PNG_DIR");
  const fs::path out_dir = keep != nullptr ? fs::path(keep) : dir_;
  fs::create_directories(out_dir);
  const std::pair<const char*, PackSummary> cases[] = {
      {"short", sample_summary()},
      {"long", long_text_summary()},
  };
  for (const auto& [name, summary] : cases) {
    const fs::path pdf = write(summary, std::string("certificate-") + name + ".pdf");
    run("pdftoppm -r 72 -png " + quoted(pdf) + " " + quoted(out_dir / name));
    for (const char* page : {"-1.png", "-2.png"}) {
      const fs::path png = out_dir / (std::string(name) + page);
      std::ifstream f(png, std::ios::binary);
      ASSERT_TRUE(f) << png;
      char sig[8] = {};
      f.read(sig, 8);
      EXPECT_EQ(std::string(sig + 1, 3), "PNG") << png;
      EXPECT_GT(fs::file_size(png), 10'000u) << png;  // a drawn page, not a blank one
    }
  }
}

}  // namespace
}  // namespace kestrove
