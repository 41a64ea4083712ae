/*
 * Checks who is kept out while a file lock is held: a second handle in the same process, another
 * thread, or a forked child. Each test gets a temporary folder of its own and opens its handles on
 * one path in it, then takes the lock through one and tries it through another. try_lock() reports
 * a lock held elsewhere as a false value, apart from errors, so the tests can assert on it
 * directly. The last tests look at what opening does to the file itself.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kestrove {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "file_lock_test.XXXXXX").string();
    // mkdtemp() replaces the X's in the string itself, so dir_ can be taken from it only after the
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "ledger.jsonl.lock";
  }
  void TearDown() override { fs::remove_all(dir_); }

  FileLock open_lock() {
    auto r = FileLock::open(path_);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }

  fs::path dir_;
  fs::path path_;
};

// The lock belongs to the handle, not the process: with classic fcntl() record locks, b would get
// in too.
TEST_F(FileLockTest, SecondHandleOfSameProcessIsExcludedUntilRelease) {
  FileLock a = open_lock();
  FileLock b = open_lock();
  ASSERT_TRUE(a.try_lock().value());
  EXPECT_FALSE(b.try_lock().value());
  EXPECT_FALSE(b.is_locked());
  a.unlock();
  EXPECT_TRUE(a.is_open());
  EXPECT_TRUE(b.try_lock().value());
  EXPECT_FALSE(a.try_lock().value());
}

TEST_F(FileLockTest, SharedHoldersExcludeOnlyTheExclusiveLock) {
  FileLock a = open_lock();
  FileLock b = open_lock();
  FileLock c = open_lock();
  ASSERT_TRUE(a.try_lock(LockMode::Shared).value());
  EXPECT_TRUE(b.try_lock(LockMode::Shared).value());
  EXPECT_TRUE(b.is_locked());
  // The exclusive lock waits for every shared holder to go.
  EXPECT_FALSE(c.try_lock(LockMode::Exclusive).value());
  a.unlock();
  EXPECT_FALSE(c.try_lock(LockMode::Exclusive).value());
  // Closing is enough to give up a shared hold; b never calls unlock().
  b.close();
  ASSERT_TRUE(c.try_lock(LockMode::Exclusive).value());
  // While it is held, no shared holder gets in.
  EXPECT_FALSE(a.try_lock(LockMode::Shared).value());
  EXPECT_FALSE(a.is_locked());
  c.unlock();
  EXPECT_TRUE(a.try_lock(LockMode::Shared).value());
}

TEST_F(FileLockTest, ClosingOrDestroyingTheHandleReleasesTheLock) {
  FileLock b = open_lock();
  {
    FileLock a = open_lock();
    ASSERT_TRUE(a.try_lock().value());
    FileLock moved = std::move(a);  // ownership moves with the handle
    EXPECT_FALSE(b.try_lock().value());
  }
  EXPECT_TRUE(b.try_lock().value());
  b.close();
  EXPECT_FALSE(b.is_open());
  FileLock c = open_lock();
  EXPECT_TRUE(c.try_lock().value());
}

TEST_F(FileLockTest, OtherThreadsAreExcluded) {
  FileLock a = open_lock();
  ASSERT_TRUE(a.try_lock().value());
  // Starts as true so that the test passes only if the thread really was refused.
  bool other_got_it = true;
  std::thread t([&] {
    auto b = FileLock::open(path_);
    other_got_it = b.ok() && b->try_lock().value();
  });
  t.join();
  EXPECT_FALSE(other_got_it);
}

TEST_F(FileLockTest, OtherProcessesAreExcludedAndItsDeathReleasesTheLock) {
  // The pipes order the two processes: the child reports once it has tried the lock, then keeps it
  // until the parent sends a byte.
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto l = FileLock::open(path_);
    char ok = (l.ok() && l->try_lock().ok() && l->is_locked()) ? 'y' : 'n';
    (void)!::write(to_parent[1], &ok, 1);
    char c;
    (void)!::read(to_child[0], &c, 1);
    ::_exit(0);  // no unlock: the kernel releases the lock with the descriptor
  }
  char got = 0;
  ASSERT_EQ(::read(to_parent[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  // Opened after the fork, so the child has no inherited copy of this descriptor.
  FileLock mine = open_lock();
  EXPECT_FALSE(mine.try_lock().value());
  ASSERT_EQ(::write(to_child[1], "x", 1), 1);
  int status = 0;
  // The child must be gone before the next try, as its exit is what frees the lock.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(mine.try_lock().value());
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

TEST_F(FileLockTest, OpenCreatesWithoutTruncatingAndNeverWrites) {
  { std::ofstream(path_) << "keep me"; }
  FileLock a = open_lock();
  ASSERT_TRUE(a.try_lock().value());
  a.close();
  std::ifstream in(path_);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep me");

  // With the file gone, open() has to create it, and the size of 0 shows that it puts nothing in.
  fs::remove(path_);
  FileLock b = open_lock();
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(FileLockTest, OpenInMissingFolderFailsWithTheSystemError) {
  auto r = FileLock::open(dir_ / "missing" / "x.lock");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().not_found());
  EXPECT_EQ(r.error().os_code, ENOENT);
}

}  // namespace
}  // namespace kestrove
