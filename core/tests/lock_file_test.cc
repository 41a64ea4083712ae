/*
 * Takes real locks on files in a temporary directory and checks who gets them when a second
 * handle, another thread or a forked child competes. The usual path is that one call holds the
 * lock, a second with a short bound comes back with LockTimeout, and once the holder lets go a 0ns
 * attempt succeeds. The returned handle owns the lock: moving it into release_lock, calling
 * unlock_file on it or letting it go out of scope each free it. Shared and exclusive modes are
 * tried through lock_objects, and ensure_file_exists is checked at the end for leaving existing
 * content alone.
 */
#include "core/lock_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/blob_store.h"
#include "core/store_paths.h"
#include "store_test_util.h"

namespace kestrove {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Short enough to keep the tests quick, long enough for several attempts.
constexpr auto kShort = 300ms;

TEST(LockFilePath, AppendsLockToTheLastComponent) {
  EXPECT_EQ(lock_file_path("/s/projects/x/ledger.jsonl"),
            fs::path("/s/projects/x/ledger.jsonl.lock"));
  // The suffix goes after the whole file name, so the old extension stays, and a relative path
  // stays relative. Neither path here has to exist.
  EXPECT_EQ(lock_file_path("registry.json"), fs::path("registry.json.lock"));
}

TEST(AcquireLock, CreatesTheLockFileBesideAProtectedFileThatNeedNotExist) {
  TempDir t;
  const fs::path ledger = t / "ledger.jsonl";
  auto lock = acquire_lock(ledger);
  ASSERT_TRUE(lock.ok()) << lock.error().message();
  EXPECT_EQ(lock->path(), t / "ledger.jsonl.lock");
  EXPECT_TRUE(lock->is_held());
  EXPECT_TRUE(fs::is_regular_file(t / "ledger.jsonl.lock"));
  EXPECT_FALSE(fs::exists(ledger));
  // Moving the Result makes value() hand the LockFile over, so the lock's ownership goes to
  // release_lock and `lock` must not be used afterwards.
  release_lock(std::move(lock).value());
  EXPECT_TRUE(fs::exists(t / "ledger.jsonl.lock"));  // stays for the next holder
  EXPECT_EQ(fs::file_size(t / "ledger.jsonl.lock"), 0u);
}

TEST(AcquireLock, ExistingLockFileContentIsLeftAlone) {
  TempDir t;
  // Opening the lock file must not truncate it; the text written here would be gone if it did.
  write_text(t / "registry.json.lock", "old content");
  auto lock = acquire_lock(t / "registry.json");
  ASSERT_TRUE(lock.ok());
  release_lock(std::move(lock).value());
  EXPECT_EQ(read_text(t / "registry.json.lock"), "old content");
}

TEST(AcquireLock, SecondHolderInTheSameProcessTimesOutWithTheWaitedTime) {
  TempDir t;
  const fs::path ledger = t / "ledger.jsonl";
  auto first = acquire_lock(ledger);
  ASSERT_TRUE(first.ok());
  // A second handle must be refused even inside one process. Locks owned by the process as a
  // whole, such as POSIX fcntl record locks, would be granted again here.
  auto second = acquire_lock(ledger, kShort);
  ASSERT_FALSE(second.ok());
  const CoreError& e = second.error();
  ASSERT_EQ(e.kind(), CoreError::Kind::LockTimeout);
  EXPECT_EQ(e.path(), t / "ledger.jsonl.lock");
  EXPECT_GE(e.waited(), kShort);
  EXPECT_LT(e.waited(), kShort + 10s);  // generous: the machine may be loaded
  // The real wait differs from run to run, so the expected text is built from the error's own
  // waited() value. This pins the wording and not the duration.
  EXPECT_EQ(e.message(),
            "timed out after " + format_duration(e.waited()) + " waiting for the ledger lock at " +
                (t / "ledger.jsonl.lock").string() + " " + std::string(kLockHolderHint));

  // Once released, the lock is free at once.
  release_lock(std::move(first).value());
  // A zero bound still means one attempt: the call may not wait, but it has to take a lock that is
  // free.
  auto third = acquire_lock(ledger, 0ns);
  EXPECT_TRUE(third.ok());
}

TEST(AcquireLock, DroppingOrUnlockingTheHolderFreesTheLock) {
  TempDir t;
  const fs::path ledger = t / "ledger.jsonl";
  {
    // The Result owns the lock, so the closing brace of this block is the release under test.
    auto held = acquire_lock(ledger);
    ASSERT_TRUE(held.ok());
  }
  auto again = acquire_lock(ledger, 0ns);
  ASSERT_TRUE(again.ok());
  // The handle stays alive after unlock_file, so the next acquire can succeed only because of the
  // explicit unlock, not because a destructor ran.
  unlock_file(again.value());
  EXPECT_FALSE(again->is_held());
  EXPECT_TRUE(acquire_lock(ledger, 0ns).ok());
}

TEST(AcquireLock, AWaiterInAnotherThreadGetsTheLockAfterItsRelease) {
  TempDir t;
  const fs::path ledger = t / "ledger.jsonl";
  auto held = acquire_lock(ledger);
  ASSERT_TRUE(held.ok());

  // Starts empty and is filled by the thread, so has_value() shows that the thread got that far.
  // It is read only after join(), which orders the write before the read.
  std::optional<Result<LockFile, CoreError>> waiter_result;
  std::thread waiter([&] { waiter_result.emplace(acquire_lock(ledger, 60s)); });
  // While held, another thread is refused like any other handle.
  std::optional<Result<LockFile, CoreError>> refused;
  std::thread quick([&] { refused.emplace(acquire_lock(ledger, 100ms)); });
  quick.join();
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->ok());
  EXPECT_EQ(refused->error().kind(), CoreError::Kind::LockTimeout);

  // Has to come before waiter.join(): joining first would block until the waiter's 60 seconds ran
  // out, and its result would be a timeout.
  release_lock(std::move(held).value());
  waiter.join();
  ASSERT_TRUE(waiter_result.has_value());
  EXPECT_TRUE(waiter_result->ok());
}

TEST(AcquireLock, AnotherProcessHoldingTheLockExcludesUsUntilItExits) {
  TempDir t;
  const fs::path ledger = t / "ledger.jsonl";
  // One pipe for each direction, with single bytes as signals, so parent and child move in step
  // and no sleep is needed to order them.
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports by byte instead of using test assertions and leaves through _exit, which
  // skips the destructors of objects it inherited, such as the temporary directory.
  if (pid == 0) {
    auto lock = acquire_lock(ledger, 0ns);
    char ok = lock.ok() ? 'y' : 'n';
    (void)!::write(to_parent[1], &ok, 1);
    // Blocks here with the lock held until the parent has finished its refused attempt.
    char c;
    (void)!::read(to_child[0], &c, 1);
    if (lock.ok()) release_lock(std::move(lock).value());
    (void)!::write(to_parent[1], "r", 1);
    (void)!::read(to_child[0], &c, 1);
    ::_exit(0);
  }
  char got = 0;
  ASSERT_EQ(::read(to_parent[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  auto refused = acquire_lock(ledger, kShort);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::LockTimeout);

  ASSERT_EQ(::write(to_child[1], "x", 1), 1);  // child releases, stays alive
  // The child sends this byte after release_lock has returned, so the 0ns attempt below cannot run
  // ahead of the release. The child is still alive then, which shows that the release itself frees
  // the lock and not the end of the process.
  ASSERT_EQ(::read(to_parent[0], &got, 1), 1);
  auto mine = acquire_lock(ledger, 0ns);
  EXPECT_TRUE(mine.ok());

  // Lets the child past its last read and on to _exit, so that waitpid can collect it.
  ASSERT_EQ(::write(to_child[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

// Takes that keep copies hold the objects lock shared and follow each other
// with no gap: a removal, which needs it exclusively, still gets its turn
// within its bound, and the takes go on after it.
TEST(ObjectsLock, ARemovalIsNotStarvedByTakesThatFollowEachOtherBackToBack) {
  TempDir t;
  // Only the two paths set here are filled in; the objects folder itself is not created by the
  // test.
  ProjectPaths paths;
  paths.store_dir = t.path();
  paths.objects_dir = t / "objects";

  // Three takers, each holding the lock 90 ms at a time, a third of that
  // apart: at every moment at least two hold it.
  std::atomic<bool> stop{false};
  std::atomic<int> taken{0}, refused{0};
  std::vector<std::thread> takers;
  for (int k = 0; k < 3; ++k) {
    takers.emplace_back([&, k] {
      // Starts the takers at 0, 30 and 60 ms. At 100 ms the first is in its second hold (90 to
      // 180), the second holds from 30 to 120 and the third from 60 to 150, so the lock does not
      // fall free by itself.
      std::this_thread::sleep_for(30ms * k);
      while (!stop.load()) {
        // The handle is dropped at the end of each pass, just before the next request. The 20 s
        // bound outlasts the removal's wait and hold, so a taker should queue and not be refused.
        auto held = lock_objects(paths, LockMode::Shared, 20s);
        if (!held.ok()) {
          ++refused;
          continue;
        }
        ++taken;
        std::this_thread::sleep_for(90ms);
      }
    });
  }
  while (taken.load() < 6) std::this_thread::sleep_for(10ms);

  const auto start = std::chrono::steady_clock::now();
  auto removal = lock_objects(paths, LockMode::Exclusive, 5s);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(removal.ok()) << removal.error().display();
  EXPECT_LT(waited, 5s);
  // A taker counts its take while it still holds the lock, so once the exclusive lock is granted
  // the earlier takes are already counted. If the number grows from here, someone got in beside
  // the removal.
  const int before = taken.load();
  // More than two 90 ms holds, long enough for a taker that was not kept out to show up in the
  // count.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(taken.load(), before) << "a take got the lock while the removal held it";
  if (removal.ok()) release_lock(std::move(removal).value());

  // The takes go on once the removal is done.
  const auto resumed = std::chrono::steady_clock::now();
  // The time limit turns a stuck lock into a failed expectation below instead of a test that
  // hangs.
  while (taken.load() < before + 3 && std::chrono::steady_clock::now() - resumed < 20s) {
    std::this_thread::sleep_for(10ms);
  }
  stop.store(true);
  for (auto& th : takers) th.join();
  EXPECT_GE(taken.load(), before + 3) << "the takes did not resume within 20 s";
  EXPECT_EQ(refused.load(), 0);
}

// A timed-out lock says which lock it waited for.
TEST(AcquireLock, ATimeoutNamesTheLockItWaitedFor) {
  TempDir t;
  ProjectPaths paths;
  paths.store_dir = t.path();
  paths.objects_dir = t / "objects";
  auto take = lock_objects(paths, LockMode::Shared);
  ASSERT_TRUE(take.ok());
  // The shared holder alone is enough to refuse an exclusive request until the bound runs out.
  auto removal = lock_objects(paths, LockMode::Exclusive, kShort);
  ASSERT_FALSE(removal.ok());
  const std::string text = removal.error().display();
  EXPECT_NE(text.find(" waiting for the objects lock at " + (t / "objects.lock").string() + " ("),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("ledger lock"), std::string::npos) << text;

  const struct {
    fs::path lock;
    const char* name;
  } cases[] = {
      {"/s/projects/x/ledger.jsonl.lock", "the ledger lock"},
      {"/s/registry.json.lock", "the registry lock"},
      {"/s/projects/x/objects.lock", "the objects lock"},
  };
  for (const auto& c : cases) {
    // Builds the error without touching a lock, so the name must come from the path alone: the
    // ledger and objects cases share a folder and differ only in file name. The duration 10s +
    // 50ms is printed as 10.05s, without padding zeros.
    const std::string m = CoreError::lock_timeout(c.lock, 10s + 50ms).message();
    EXPECT_TRUE(m.starts_with("timed out after 10.05s waiting for " + std::string(c.name) + " at " +
                              c.lock.string() + " ("))
        << m;
  }
}

TEST(AcquireLock, MissingFolderFailsAtOnceWithAnIoErrorNamingTheLockFile) {
  TempDir t;
  const auto start = std::chrono::steady_clock::now();
  // A failure to open the lock file is not contention. The 10 s bound is there so that a retry
  // loop would overshoot the 5 s check below.
  auto lock = acquire_lock(t / "missing" / "ledger.jsonl", 10s);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(lock.error().path(), t / "missing" / "ledger.jsonl.lock");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // no retries
  EXPECT_FALSE(fs::exists(t / "missing"));
}

TEST(EnsureFileExists, CreatesMissingFilesAndNeverChangesExistingOnes) {
  TempDir t;
  write_text(t / "ledger.jsonl", "line one\n");
  ASSERT_TRUE(ensure_file_exists(t / "ledger.jsonl").ok());
  EXPECT_EQ(read_text(t / "ledger.jsonl"), "line one\n");

  ASSERT_TRUE(ensure_file_exists(t / "new.jsonl").ok());
  EXPECT_TRUE(fs::is_regular_file(t / "new.jsonl"));
  EXPECT_EQ(fs::file_size(t / "new.jsonl"), 0u);

  // Missing parent folders are an error; they are not created on the way.
  auto missing_dir = ensure_file_exists(t / "nope" / "ledger.jsonl");
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(missing_dir.error().path(), t / "nope" / "ledger.jsonl");

  // The first argument is the target: `dangling` points to `nowhere`, which does not exist.
  fs::create_symlink(t / "nowhere", t / "dangling");
  // Nothing is created through a link to nowhere.
  auto dangling = ensure_file_exists(t / "dangling");
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.error().kind(), CoreError::Kind::Io);
  EXPECT_FALSE(fs::exists(t / "nowhere"));

  // A directory at the path does not pass for an existing file.
  fs::create_directory(t / "dir");
  auto dir = ensure_file_exists(t / "dir");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().path(), t / "dir");
}

}  // namespace
}  // namespace kestrove
