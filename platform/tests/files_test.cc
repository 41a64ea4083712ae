#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "platform/files.h"
#include "platform/random.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qc-files-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesWholeContentAndLeavesNoTemporaryFile) {
  const fs::path p = dir_ / "config.json";
  ASSERT_TRUE(write_file_atomic(p, "first, longer content").ok());
  ASSERT_TRUE(write_file_atomic(p, "second").ok());
  EXPECT_EQ(*read_file(p), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(AtomicWrite, FailedWriteKeepsTheOldFile) {
  const fs::path p = dir_ / "config.json";
  ASSERT_TRUE(write_file_atomic(p, "old").ok());
  // A file size limit makes the new copy's write fail part-way, for root
  // too; with SIGXFSZ ignored the write returns EFBIG.
  Status<IoError> s;
  {
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 2;
    struct sigaction ignore = {}, old_action;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    s = write_file_atomic(p, "new");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
  }
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "File too large (os error 27)");
  EXPECT_EQ(*read_file(p), "old");
  // The unfinished copy is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(AtomicWrite, FailedRenameRemovesTheTemporaryFile) {
  // A folder where the file should be: the rename fails after the copy was
  // written, and nothing but the folder remains.
  fs::create_directories(dir_ / "config.json" / "inner");
  auto s = write_file_atomic(dir_ / "config.json", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::is_directory(dir_ / "config.json" / "inner"));
}

TEST_F(AtomicWrite, WriteIntoAMissingFolderFailsAsNotFound) {
  auto s = write_file_atomic(dir_ / "no" / "file", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().not_found());
  auto r = read_file(dir_ / "missing");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().not_found());
  EXPECT_FALSE(read_file(dir_).ok());
}

TEST_F(AtomicWrite, ReadingRefusesAnythingButARegularFile) {
  // A FIFO nobody writes to would block an ordinary open for reading.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  auto fifo = read_file(dir_ / "fifo");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().message, "not a regular file");
  EXPECT_FALSE(fifo.error().not_found());
  auto dir = read_file(dir_);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message, "Is a directory (os error 21)");
}

TEST_F(AtomicWrite, StoreFilesAreNeverFollowedThroughLinksNorOpenedAsFifos) {
  const fs::path outside = dir_ / "outside";
  ASSERT_TRUE(write_file_atomic(outside, "elsewhere").ok());
  fs::create_symlink(outside, dir_ / "link");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const std::string link = "a symbolic link, not a regular file";
  const struct {
    const char* name;
    StoreAccess access;
    bool create;
    const char* message;
  } cases[] = {
      {"link", StoreAccess::Read, false, link.c_str()},
      {"link", StoreAccess::Append, true, link.c_str()},
      {"dangling", StoreAccess::Write, true, link.c_str()},
      // Without a reader, opening a FIFO for writing would block (or fail
      // as ENXIO when asked not to); with a reader it would open.
      {"fifo", StoreAccess::Write, true, "not a regular file"},
      {"fifo", StoreAccess::Append, false, "not a regular file"},
      {"fifo", StoreAccess::Read, false, "not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = open_store_file(dir_ / c.name, c.access, c.create);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(*read_file(outside), "elsewhere");
  EXPECT_EQ(*read_file(dir_ / "link"), "elsewhere");  // the ordinary reader follows links
  EXPECT_EQ(read_store_file(dir_ / "link").error().message, link);

  // A regular file opens for appending, created when missing, never truncated.
  {
    auto fresh = open_store_file(dir_ / "ledger", StoreAccess::Append, true, 0600);
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(write_all(fresh->get(), "one\n").ok());
  }
  {
    auto again = open_store_file(dir_ / "ledger", StoreAccess::Append);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(write_all(again->get(), "two\n").ok());
  }
  EXPECT_EQ(*read_store_file(dir_ / "ledger"), "one\ntwo\n");
  EXPECT_TRUE(open_store_file(dir_ / "missing", StoreAccess::Read).error().not_found());
}

TEST_F(AtomicWrite, ANameAsLongAsTheFileSystemAllowsIsWrittenThroughAShortTemporaryName) {
  // 255 bytes is the longest name a folder entry can have: the temporary
  // name must not add to it.
  const fs::path p = dir_ / std::string(255, 'n');
  ASSERT_TRUE(write_file_atomic(p, "first").ok());
  ASSERT_TRUE(write_file_atomic(p, "second").ok());
  EXPECT_EQ(*read_file(p), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
  // The temporary name is the same length whatever the target is called.
  for (const char* name : {"a", "config.json", "山田 backup.json"}) {
    EXPECT_EQ(atomic_temp_name(name).size(), atomic_temp_name(std::string(255, 'x')).size())
        << name;
    EXPECT_TRUE(atomic_temp_name(name).starts_with(".")) << name;
  }
  EXPECT_NE(atomic_temp_name("a.json"), atomic_temp_name("a.json"));
}

TEST_F(AtomicWrite, StaleTemporaryFilesOfOurNamingAreRemoved) {
  const auto old = [&](const std::string& name) {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(write_file_atomic(p, "x").ok());
    fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(2));
  };
  const std::string a = atomic_temp_name("a.json");
  const std::string a_prefix = a.substr(0, a.find(".tmp-") + 5);
  old(a);
  old(atomic_temp_name("b.json"));
  old(".b.json.tmp-1");  // as earlier versions named them
  old(a_prefix);         // no suffix: not one of ours
  old(".a.json.tmp-");   // nor here
  const std::string c = atomic_temp_name("c.json");
  old(c);                               // a name not asked for
  old(".c.json.tmp-0123456789abcdef");  // nor here
  old(a.substr(1));                     // no leading dot
  const std::string young = a_prefix + "young";
  ASSERT_TRUE(write_file_atomic(dir_ / young, "x").ok());
  const std::string folder = a_prefix + "folder";
  fs::create_directory(dir_ / folder);

  EXPECT_EQ(remove_stale_temp_files(dir_, {"a.json", "b.json"}, std::chrono::minutes(1)), 3u);
  std::set<std::string> left;
  for (const auto& f : fs::directory_iterator(dir_)) left.insert(f.path().filename().string());
  EXPECT_EQ(left,
            (std::set<std::string>{a_prefix, ".a.json.tmp-", c, ".c.json.tmp-0123456789abcdef",
                                   a.substr(1), young, folder}));
  EXPECT_EQ(remove_stale_temp_files(dir_ / "missing", {"a.json"}, std::chrono::minutes(1)), 0u);
}

TEST_F(AtomicWrite, PreadFullReadsUpToTheEndOfTheFile) {
  const fs::path p = dir_ / "data";
  ASSERT_TRUE(write_file_atomic(p, "0123456789").ok());
  auto opened = open_regular_file(p);
  ASSERT_TRUE(opened.ok());
  const int fd = opened.value().get();
  char out[8] = {};
  auto got = pread_full(fd, 2, out, 4);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 4u);
  EXPECT_EQ(std::string_view(out, 4), "2345");
  got = pread_full(fd, 7, out, 8);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 3u);
  EXPECT_EQ(std::string_view(out, 3), "789");
  got = pread_full(fd, 10, out, 1);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 0u);
  EXPECT_FALSE(pread_full(-1, 0, out, 1).ok());
}

TEST(Random, FillsBuffers) {
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(random_bytes(a).ok());
  ASSERT_TRUE(random_bytes(b).ok());
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace kestrove
