#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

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
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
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
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path p = dir_ / "config.json";
  ASSERT_TRUE(write_file_atomic(p, "old").ok());
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  auto s = write_file_atomic(p, "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "Permission denied (os error 13)");
  EXPECT_EQ(*read_file(p), "old");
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

TEST(Random, FillsBuffers) {
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(random_bytes(a).ok());
  ASSERT_TRUE(random_bytes(b).ok());
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace kestrove
