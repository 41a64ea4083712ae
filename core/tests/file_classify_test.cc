/*
 * Pins down how files are recognised by name and how folders are measured. The pure helpers, which
 * take an extension off a name, map it to a DAW or a content type and print a byte count, are
 * driven by tables whose failure text names the input. The folder helpers run against real files,
 * directories and links that each test builds in its own TempDir, so the tests share no state and
 * can run in any order. Several cases separate a plain "no" or zero from an error, since callers
 * receive a result that can hold either.
 */
#include "core/file_classify.h"

#include <gtest/gtest.h>

#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

TEST(FileNameExtension, DotRules) {
  struct Case {
    std::string name;
    std::optional<std::string> ext;
  };
  // The extension is what follows the last dot, with its case kept. A trailing dot gives an empty
  // extension, which differs from having none. A dot at index 0 only marks a hidden name, so
  // ".kestrove" has no extension, while "..rpp" has its last dot at index 1 and yields "rpp". A
  // byte that isn't UTF-8 after the dot also gives none.
  for (const Case& c : std::vector<Case>{{"song.RPP", "RPP"},
                                         {"a.b.als", "als"},
                                         {"a.", ""},
                                         {".kestrove", std::nullopt},
                                         {"..", std::nullopt},
                                         {"..rpp", "rpp"},
                                         {"noext", std::nullopt},
                                         {"x.\xff", std::nullopt}}) {
    EXPECT_EQ(file_name_extension(c.name), c.ext) << c.name;
  }
  // The dot in ".hidden" belongs to a parent folder and must not take part.
  EXPECT_EQ(path_extension("/music/.hidden/take.wav"), "wav");
}

TEST(DawNameForExtension, TableIgnoringAsciiCase) {
  struct Case {
    std::string ext;
    std::optional<std::string_view> daw;
  };
  // Apart from ASCII case the whole extension has to match: nothing is trimmed, so "rpp " fails,
  // and a known beginning isn't enough, so "rpp-bak" fails. Two extensions may share one DAW, as
  // ptx and ptf do.
  for (const Case& c : std::vector<Case>{{"rpp", "Reaper"},
                                         {"RPP", "Reaper"},
                                         {"Rpp", "Reaper"},
                                         {"als", "Ableton Live"},
                                         {"ardour", "Ardour"},
                                         {"ptx", "Pro Tools"},
                                         {"ptf", "Pro Tools"},
                                         {"LogicX", "Logic Pro"},
                                         {"cpr", "Cubase"},
                                         {"reason", "Reason"},
                                         {"rns", "Reason"},
                                         {"", std::nullopt},
                                         {"wav", std::nullopt},
                                         {"rpp ", std::nullopt},
                                         {"rpp-bak", std::nullopt}}) {
    EXPECT_EQ(daw_name_for_extension(c.ext), c.daw) << c.ext;
  }
}

TEST(ClassifyExtension, Table) {
  struct Case {
    std::string ext;
    ContentType type;
  };
  // Unknown extensions fall to Other rather than to an error. "aifc" shows that the match is exact
  // even next to "aif" and "aiff".
  for (const Case& c : std::vector<Case>{{"als", ContentType::DawSession},
                                         {"RPP", ContentType::DawSession},
                                         {"WAV", ContentType::AudioBounce},
                                         {"aiff", ContentType::AudioBounce},
                                         {"aif", ContentType::AudioBounce},
                                         {"flac", ContentType::AudioBounce},
                                         {"mp3", ContentType::AudioBounce},
                                         {"m4a", ContentType::AudioBounce},
                                         {"ogg", ContentType::AudioBounce},
                                         {"Midi", ContentType::Midi},
                                         {"mid", ContentType::Midi},
                                         {"aifc", ContentType::Other},
                                         {"txt", ContentType::Other},
                                         {"stem", ContentType::Other},
                                         {"", ContentType::Other}}) {
    EXPECT_EQ(classify_extension(c.ext), c.type) << c.ext;
  }
}

TEST(ListDawProjectFiles, DirectFilesOnlySortedAsBytes) {
  TempDir t;
  write_text(t / "b.als", "b");
  write_text(t / "A.rpp", "a");
  write_text(t / "notes.txt", "n");
  write_text(t / ".rpp", "hidden, no extension");
  // A directory stays out of the list even when its name carries a DAW extension.
  fs::create_directory(t / "x.rpp");
  fs::create_directory(t / "sub");
  write_text(t / "sub" / "deep.rpp", "not listed");
  fs::create_symlink(t / "nowhere.rpp", t / "dangling.rpp");
  // This link is followed to see that it leads to a file, but it is listed under its own name and
  // judged by its own extension, cpr.
  fs::create_symlink(t / "b.als", t / "linked.cpr");
  // A link that loops can't be looked at (ELOOP): skipped, not a failure.
  fs::create_symlink(t / "loop.ptx", t / "loop.ptx");

  auto files = list_daw_project_files(t.path());
  ASSERT_TRUE(files.ok()) << files.error().display();
  // Byte order puts "A" (0x41) before "b" (0x62), so the result doesn't depend on the order in
  // which the directory is read.
  EXPECT_EQ(*files, (std::vector<fs::path>{t / "A.rpp", t / "b.als", t / "linked.cpr"}));
}

TEST(ListDawProjectFiles, MissingFolderFailsWithItsContext) {
  TempDir t;
  auto files = list_daw_project_files(t / "gone");
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().display(), "failed to read project root " + (t / "gone").string() +
                                         ": No such file or directory (os error 2)");
}

TEST(IsFileIn, FilesAndLinksToFilesOnly) {
  TempDir t;
  write_text(t / "f", "x");
  fs::create_directory(t / "d");
  fs::create_symlink(t / "f", t / "l");
  EXPECT_TRUE(is_file_in(t.path(), "f").value());
  EXPECT_TRUE(is_file_in(t.path(), "l").value());
  EXPECT_FALSE(is_file_in(t.path(), "d").value());
  // A missing name is an answer of false, not a failure: value() has to hold a result here.
  EXPECT_FALSE(is_file_in(t.path(), "missing").value());
  EXPECT_FALSE(is_file_in(t / "f", "below-a-file").value());  // ENOTDIR: missing
  // Names read from store files never reach outside the folder.
  EXPECT_FALSE(is_file_in(t / "d", "../f").value());
  EXPECT_FALSE(is_file_in(t / "d", "..").value());
  // Joined to the folder, an empty name would mean the folder itself.
  EXPECT_FALSE(is_file_in(t / "d", "").value());
}

TEST(IsUnlistedBlobPresent, ListedNamesAreNeverReported) {
  TempDir t;
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  write_text(t / a, "a");
  write_text(t / b, "b");
  const std::set<std::string> kept{a};
  EXPECT_FALSE(is_unlisted_blob_present(kept, t.path(), a).value());
  EXPECT_TRUE(is_unlisted_blob_present(kept, t.path(), b).value());
  // The name c is neither kept nor on disk, so being unlisted isn't enough: the blob must also
  // exist.
  EXPECT_FALSE(is_unlisted_blob_present(kept, t.path(), c).value());
}

TEST(SumFileSizes, RegularFilesOnlyWithoutUnfinishedCopies) {
  TempDir t;
  write_text(t / "ten", std::string(10, 'x'));
  write_text(t / "twenty", std::string(20, 'x'));
  write_text(t / ".tmp-0b6f5c0e-3f4a-4c1e-9a57-2f1d8e7c6b5a", std::string(5, 'x'));
  write_text(t / ".TMP-upper", std::string(7, 'x'));  // the prefix is case-sensitive
  fs::create_directory(t / "sub");
  write_text(t / "sub" / "inner", std::string(100, 'x'));
  fs::create_symlink(t / "twenty", t / "link");
  // 10 + 20 + 7 = 37. Left out are the 5 bytes of the ".tmp-" copy, the 100 bytes inside the
  // subfolder, and the link, which would count "twenty" a second time.
  EXPECT_EQ(sum_file_sizes(t.path()).value(), 37u);
}

TEST(SumFileSizes, MissingFolderOrAFileTotalsZero) {
  TempDir t;
  // A folder that doesn't exist yet has used no space, so this is zero and not an error. The same
  // holds for a path that is a file or lies below one.
  EXPECT_EQ(sum_file_sizes(t / "missing").value(), 0u);
  write_text(t / "file", "abc");
  EXPECT_EQ(sum_file_sizes(t / "file").value(), 0u);
  EXPECT_EQ(sum_file_sizes(t / "file" / "below").value(), 0u);
}

TEST(FormatByteSize, Table) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // Units step by 1024 with one decimal, and exact halves go to the even digit: 1280 / 1024 = 1.25
  // prints 1.2, while 1792 / 1024 = 1.75 prints 1.8. The unit is chosen before rounding, so
  // 1048575 prints 1024.0 KB and not 1.0 MB. TB is the largest unit, so 2^50 bytes stay 1024.0 TB.
  for (const Case& c : std::vector<Case>{{0, "0 B"},
                                         {1023, "1023 B"},
                                         {1024, "1.0 KB"},
                                         {1536, "1.5 KB"},
                                         {1280, "1.2 KB"},
                                         {1792, "1.8 KB"},
                                         {1048575, "1024.0 KB"},
                                         {1048576, "1.0 MB"},
                                         {10ull << 30, "10.0 GB"},
                                         {1ull << 40, "1.0 TB"},
                                         {1ull << 50, "1024.0 TB"},
                                         {UINT64_MAX, "16777216.0 TB"}}) {
    EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace kestrove
