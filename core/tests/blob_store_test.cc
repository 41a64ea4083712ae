#include "core/blob_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "core/sha256.h"
#include "store_test_util.h"

namespace {

// The errors the next calls of linkat fail with instead of linking, one a
// call, as a file system that makes nameless files but can't name them
// answers; and how many calls were made meanwhile.
std::vector<int> g_link_errors;
int g_link_calls = 0;

}  // namespace

// core_tests is linked with -Wl,--wrap=linkat: the library's calls come here.
extern "C" {
int __real_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);

int __wrap_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (g_link_errors.empty()) return __real_linkat(from_dir, from, to_dir, to, flags);
  ++g_link_calls;
  errno = g_link_errors.front();
  g_link_errors.erase(g_link_errors.begin());
  return -1;
}
}

namespace kestrove {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Bytes that differ at every buffer boundary, so a chunk fed twice or dropped
// changes the digest.
std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 20) * 7) & 0xff);
  return s;
}

TEST(HashFile, KnownDigests) {
  TempDir t;
  struct Case {
    std::string content;
    std::string digest;
  };
  for (const Case& c : std::vector<Case>{
           {"", kEmptyDigest},
           {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           {std::string(1000000, 'a'),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    write_text(t / "f", c.content);
    auto h = hash_file(t / "f");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->sha256, c.digest);
    EXPECT_EQ(h->byte_size, c.content.size());
  }
}

TEST(HashFile, FilesLargerThanTheBufferAreHashedWhole) {
  TempDir t;
  for (size_t n :
       {kHashBufferSize - 1, kHashBufferSize, kHashBufferSize + 1, 3 * kHashBufferSize + 12345}) {
    const std::string data = patterned(n);
    write_text(t / "f", data);
    auto h = hash_file(t / "f");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->sha256, sha256_hex(data)) << n;
    EXPECT_EQ(h->byte_size, n);
  }
}

TEST(HashFile, UnreadableFilesFailNamingTheFile) {
  TempDir t;
  auto missing = hash_file(t / "missing.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(missing.error().path(), t / "missing.wav");
  auto dir = hash_file(t.path());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().path(), t.path());
  EXPECT_EQ(dir.error().message(),
            "I/O error at " + t.path().string() + ": Is a directory (os error 21)");
}

TEST(HashFile, AFifoNamedLikeAProjectFileFailsInsteadOfBlocking) {
  // Nothing ever writes to this FIFO: opening it for reading the ordinary way
  // would wait forever.
  TempDir t;
  ASSERT_EQ(::mkfifo((t / "song.rpp").c_str(), 0600), 0);
  auto h = hash_file(t / "song.rpp");
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().message(),
            "I/O error at " + (t / "song.rpp").string() + ": not a regular file");
  fs::create_directories(t / "objects");
  auto stored = hash_and_store_file(t / "song.rpp", t / "objects");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().path(), t / "song.rpp");
  EXPECT_TRUE(names_in(t / "objects").empty());
}

TEST(HashAndStoreFile, StoresACopyUnderItsHashAndLeavesNoTemporaryFile) {
  TempDir t;
  // Large enough that the copy is written in many chunks while the next are read.
  const std::string data = patterned(11 * kHashBufferSize + 77);
  write_text(t / "take.wav", data);
  const fs::path objects = t / "store" / "projects" / "w" / "objects";  // parents created

  auto stored = hash_and_store_file(t / "take.wav", objects);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(*stored, hash_file(t / "take.wav").value());
  EXPECT_EQ(names_in(objects), std::vector<std::string>{stored->sha256});
  EXPECT_EQ(read_text(objects / stored->sha256), data);

  // The same bytes again: still one object, the redundant copy dropped.
  auto again = hash_and_store_file(t / "take.wav", objects);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *stored);
  EXPECT_EQ(names_in(objects), std::vector<std::string>{stored->sha256});
}

TEST(HashAndStoreFile, EmptyFileGetsTheEmptyDigestAndAnEmptyObject) {
  TempDir t;
  write_text(t / "empty", "");
  auto stored = hash_and_store_file(t / "empty", t / "objects");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->sha256, kEmptyDigest);
  EXPECT_EQ(stored->byte_size, 0u);
  EXPECT_EQ(fs::file_size(t / "objects" / kEmptyDigest), 0u);
}

TEST(HashAndStoreFile, ReplacesAnObjectWhoseSizeDiffersOrThatIsALink) {
  TempDir t;
  const std::string data = "the real bytes of a take";
  const std::string digest = sha256_hex(data);
  write_text(t / "take.wav", data);
  fs::create_directory(t / "objects");

  write_text(t / "objects" / digest, "the real");  // cut short by an earlier crash
  ASSERT_TRUE(hash_and_store_file(t / "take.wav", t / "objects").ok());
  EXPECT_EQ(read_text(t / "objects" / digest), data);

  fs::remove(t / "objects" / digest);
  write_text(t / "elsewhere", data);
  fs::create_symlink(t / "elsewhere", t / "objects" / digest);
  ASSERT_TRUE(hash_and_store_file(t / "take.wav", t / "objects").ok());
  EXPECT_FALSE(fs::is_symlink(t / "objects" / digest));
  EXPECT_EQ(read_text(t / "objects" / digest), data);
  EXPECT_EQ(names_in(t / "objects"), std::vector<std::string>{digest});
}

TEST(HashAndStoreFile, FailuresNameTheFailingItemAndLeaveNoTemporaryFile) {
  TempDir t;
  fs::create_directory(t / "objects");

  auto missing = hash_and_store_file(t / "missing.wav", t / "objects");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().path(), t / "missing.wav");

  // The source opens but can't be read.
  fs::create_directory(t / "folder.wav");
  auto unreadable = hash_and_store_file(t / "folder.wav", t / "objects");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().path(), t / "folder.wav");

  // A folder stands where the object belongs.
  write_text(t / "take.wav", "bytes");
  const fs::path final_path = t / "objects" / sha256_hex("bytes");
  fs::create_directory(final_path);
  write_text(final_path / "keep", "x");
  auto blocked = hash_and_store_file(t / "take.wav", t / "objects");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().path(), final_path);

  EXPECT_EQ(names_in(t / "objects"), std::vector<std::string>{sha256_hex("bytes")});

  // The objects folder can't be created below a file.
  auto no_dir = hash_and_store_file(t / "take.wav", t / "take.wav" / "objects");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().path(), t / "take.wav" / "objects");
}

struct timespec changed_at(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ctim;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Files small enough to hold and large ones copied while they are hashed:
// each stored once under its hash, with its bytes; one whose object is there
// already is only hashed, and nothing is written into the store for it.
TEST(HashAndStoreFile, CopiesInOnePassAndOnlyHashesWhatIsStored) {
  TempDir t;
  const fs::path objects = t / "objects";
  const std::vector<size_t> sizes = {0,
                                     1,
                                     kHashBufferSize - 1,
                                     4 * kHashBufferSize,
                                     4 * kHashBufferSize + 1,
                                     9 * kHashBufferSize + 77};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    fs::remove_all(objects);
    const std::string data = patterned(size);
    write_text(t / "take.wav", data);
    auto stored = hash_and_store_file(t / "take.wav", objects);
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    EXPECT_EQ(stored->sha256, sha256_hex(data));
    EXPECT_EQ(stored->byte_size, size);
    EXPECT_EQ(names_in(objects), std::vector<std::string>{stored->sha256});
    EXPECT_EQ(read_text(objects / stored->sha256), data);

    // Stored already: the folder is not touched (no copy made and dropped).
    const auto before = changed_at(objects);
    const auto object_before = changed_at(objects / stored->sha256);
    ::usleep(20'000);
    auto again = hash_and_store_file(t / "take.wav", objects);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *stored);
    EXPECT_TRUE(same_time(changed_at(objects), before));
    EXPECT_TRUE(same_time(changed_at(objects / stored->sha256), object_before));

    // Other bytes of the same size: one that differs where the stored
    // object is compared with it (copied at once), one that differs
    // elsewhere (hashed, found missing, then copied).
    if (size == 0) continue;
    // `data` with the byte at `at` changed, stored under its own hash: the
    // bytes and their object's name (empty when the store failed).
    const auto store_changed = [&](size_t at) {
      std::string bytes = data;
      bytes[at] = static_cast<char>(bytes[at] ^ 1);
      write_text(t / "take.wav", bytes);
      auto r = hash_and_store_file(t / "take.wav", objects);
      EXPECT_TRUE(r.ok());
      if (!r.ok()) return std::pair{bytes, std::string()};
      EXPECT_EQ(r->sha256, sha256_hex(bytes));
      EXPECT_EQ(read_text(objects / r->sha256), bytes);
      return std::pair{bytes, r->sha256};
    };
    const auto [other, other_name] = store_changed(size / 2);
    ASSERT_FALSE(other_name.empty());
    EXPECT_EQ(names_in(objects).size(), 2u);
    if (size > 3 * 4096) {
      const auto [third, third_name] = store_changed(size / 4);
      ASSERT_FALSE(third_name.empty());
      EXPECT_EQ(names_in(objects).size(), 3u);
      fs::remove(objects / third_name);
      write_text(t / "take.wav", other);
    }

    // An object cut short under the right name is replaced.
    fs::resize_file(objects / other_name, size - 1);
    ASSERT_TRUE(hash_and_store_file(t / "take.wav", objects).ok());
    EXPECT_EQ(read_text(objects / other_name), other);
    EXPECT_EQ(names_in(objects).size(), 2u);
  }
}

// A copy that can't be written (the file size limit stands in for a full
// disk) fails naming the copy, and leaves nothing behind: a file held in
// memory, and one copied while it is read.
TEST(HashAndStoreFile, AWriteThatFailsMidwayNamesTheCopyAndRemovesIt) {
  TempDir t;
  fs::create_directory(t / "objects");
  for (size_t size : {3 * kHashBufferSize, 9 * kHashBufferSize}) {
    SCOPED_TRACE(size);
    write_text(t / "take.wav", patterned(size));
    // Writes past 1.5 MiB fail with EFBIG.
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = kHashBufferSize + kHashBufferSize / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto stored = hash_and_store_file(t / "take.wav", t / "objects");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().path().parent_path(), t / "objects");
    EXPECT_TRUE(stored.error().path().filename().string().starts_with(".tmp-"));
    EXPECT_NE(stored.error().message().find("File too large"), std::string::npos);
    EXPECT_TRUE(names_in(t / "objects").empty());
  }
}

// Whether `dir` can hold a file without a name (O_TMPFILE).
bool makes_nameless_files(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Where the copy can be made without a name but can't be given one (a FUSE
// file system refuses the link; without /proc and without privilege neither
// way to link it is open), it is written again under its temporary name and
// stored byte for byte, and nothing is left behind: a file held in memory,
// and one copied while it is read. Any other failure to link still fails the
// take, naming the copy, and removes it.
TEST(HashAndStoreFile, ACopyThatCanNotBeLinkedIsStoredUnderItsTemporaryNameInstead) {
  TempDir t;
  const fs::path objects = t / "objects";
  fs::create_directory(objects);
  if (!makes_nameless_files(objects)) GTEST_SKIP() << "no O_TMPFILE in " << objects;
  struct Case {
    std::vector<int> link_errors;  // the link through /proc, then from the handle
    bool stored;
  };
  const Case cases[] = {
      {{EPERM}, true},                                    // FUSE
      {{EOPNOTSUPP}, true},    {{ENOENT, ENOENT}, true},  // no /proc, no privilege
      {{ENOENT, EPERM}, true}, {{EIO}, false},
  };
  for (size_t size : {size_t{1000}, 9 * kHashBufferSize + 77}) {
    const std::string data = patterned(size);
    write_text(t / "take.wav", data);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << size << " bytes, link fails with " << std::strerror(c.link_errors.front()));
      fs::remove_all(objects);
      fs::create_directory(objects);
      g_link_errors = c.link_errors;
      g_link_calls = 0;
      auto stored = hash_and_store_file(t / "take.wav", objects);
      g_link_errors.clear();
      EXPECT_EQ(g_link_calls, static_cast<int>(c.link_errors.size())) << "linked another way";
      if (!c.stored) {
        ASSERT_FALSE(stored.ok());
        EXPECT_TRUE(stored.error().path().filename().string().starts_with(".tmp-"));
        EXPECT_NE(stored.error().message().find(std::strerror(EIO)), std::string::npos);
        EXPECT_TRUE(names_in(objects).empty());
        continue;
      }
      ASSERT_TRUE(stored.ok()) << stored.error().message();
      EXPECT_EQ(stored->sha256, sha256_hex(data));
      EXPECT_EQ(stored->byte_size, size);
      EXPECT_EQ(names_in(objects), std::vector<std::string>{stored->sha256});
      EXPECT_TRUE(read_text(objects / stored->sha256) == data) << "the object holds other bytes";
    }
  }
}

// An object of the file's size whose bytes were damaged after it was written
// is not taken for the file's copy, wherever the damage lies: where the store
// compares a few bytes of same-sized objects first, or only elsewhere. The
// store writes its own copy under the name, and the object holds the file's
// bytes again. Files held in memory and files copied while they are read.
TEST(HashAndStoreFile, ADamagedObjectOfTheFilesSizeIsReplacedByAGoodCopy) {
  TempDir t;
  const fs::path objects = t / "objects";
  for (size_t size : {size_t{1000}, 9 * kHashBufferSize + 77}) {
    const std::string data = patterned(size);
    write_text(t / "take.wav", data);
    for (size_t at : {size_t{0}, size / 3, size / 2, size - 1}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, damaged at " << at);
      fs::remove_all(objects);
      auto first = hash_and_store_file(t / "take.wav", objects);
      ASSERT_TRUE(first.ok()) << first.error().message();
      std::string damaged = data;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
      write_text(objects / first->sha256, damaged);

      auto again = hash_and_store_file(t / "take.wav", objects);
      ASSERT_TRUE(again.ok()) << again.error().message();
      EXPECT_EQ(*again, *first);
      EXPECT_TRUE(read_text(objects / first->sha256) == data) << "the object holds other bytes";
      EXPECT_EQ(names_in(objects), std::vector<std::string>{first->sha256});
    }
  }
}

// The open files of process `pid` that lie in `folder`.
std::vector<std::string> open_files_in(pid_t pid, const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  const std::string prefix = folder.string() + "/";
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(e.path(), link_ec).string();
    if (!link_ec && target.starts_with(prefix)) out.push_back(target);
  }
  return out;
}

// A process that dies while it copies a file into the store (killed, or the
// power lost) leaves nothing in the store: no unfinished copy under any name.
TEST(HashAndStoreFile, ACopyCutOffByTheProcessDyingLeavesNothingBehind) {
  TempDir t;
  const fs::path objects = t / "objects";
  fs::create_directory(objects);
  // Large enough that its copy takes a while; sparse, so it is quickly made.
  constexpr off_t kSize = 64 << 20;
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    // Other bytes each time, so that no attempt finds the last one's object.
    {
      std::ofstream out(t / "take.wav", std::ios::binary | std::ios::trunc);
      out << "attempt " << attempt;
    }
    fs::resize_file(t / "take.wav", kSize);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(hash_and_store_file(t / "take.wav", objects).ok() ? 0 : 1);
    // Killed as soon as it has a file open in the store.
    for (;;) {
      if (!open_files_in(child, objects).empty()) {
        ::kill(child, SIGKILL);
        caught = true;
        break;
      }
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) break;  // finished first: again
    }
    int status = 0;
    if (caught) {
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    for (const std::string& name : names_in(objects)) {
      EXPECT_FALSE(name.starts_with(".tmp-")) << name << " left behind";
      if (!caught) {
        fs::remove(objects / name);
      }
    }
  }
  EXPECT_TRUE(caught) << "no copy was caught under way in 20 attempts";
}

// Unfinished copies (".tmp-" files) are removed only when no take can be
// writing one: when the objects lock can be had exclusively at once. Stored
// copies and other names stay.
TEST(UnfinishedCopies, RemovedOnlyWhileNoTakeHoldsTheObjectsLock) {
  TempDir t;
  ProjectPaths paths;
  paths.objects_dir = t / "objects";
  EXPECT_EQ(remove_unfinished_copies(paths), 0u);
  EXPECT_FALSE(fs::exists(t / "objects.lock")) << "no lock file for a store without copies";

  fs::create_directory(paths.objects_dir);
  const std::string object = sha256_hex("copy");
  write_text(paths.objects_dir / object, "copy");
  write_text(paths.objects_dir / "notes.txt", "not ours");
  const std::vector<std::string> left{".tmp-0a1b2c3d-0000-4000-8000-000000000001",
                                      ".tmp-0a1b2c3d-0000-4000-8000-000000000002"};
  for (const std::string& name : left) write_text(paths.objects_dir / name, "half a copy");
  fs::create_directory(paths.objects_dir / ".tmp-folder");

  {
    auto take = lock_objects(paths, LockMode::Shared);
    ASSERT_TRUE(take.ok());
    EXPECT_EQ(remove_unfinished_copies(paths), 0u);
    EXPECT_EQ(names_in(paths.objects_dir).size(), 5u);
  }
  EXPECT_EQ(remove_unfinished_copies(paths), 2u);
  EXPECT_EQ(names_in(paths.objects_dir),
            (std::vector<std::string>{".tmp-folder", object, "notes.txt"}));
  // The lock is free again for the next take.
  EXPECT_TRUE(lock_objects(paths, LockMode::Shared, std::chrono::nanoseconds(0)).ok());
}

TEST(StorageMilestone, Table) {
  constexpr std::uint64_t GiB = 1ull << 30;
  struct Case {
    std::vector<std::uint64_t> milestones;
    std::optional<std::uint64_t> last;
    std::uint64_t bytes;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<std::uint64_t> defaults = RetentionPolicy{}.storage_milestones_gb;
  for (const Case& c :
       std::vector<Case>{{{10, 20}, std::nullopt, 25 * GiB, 20},
                         {{10, 20}, 20, 25 * GiB, std::nullopt},
                         {{20, 10}, std::nullopt, 25 * GiB, 20},  // order does not matter
                         {defaults, std::nullopt, 10 * GiB, 10},
                         {defaults, std::nullopt, 10 * GiB - 1, std::nullopt},
                         {defaults, std::nullopt, 45 * GiB, 40},
                         {defaults, 40, 55 * GiB, std::nullopt},
                         {defaults, 40, 60 * GiB, 60},
                         {defaults, 100, 500 * GiB, std::nullopt},
                         {defaults, 60, 45 * GiB, std::nullopt},
                         {{}, std::nullopt, 500 * GiB, std::nullopt},
                         {{0}, std::nullopt, 0, 0}}) {
    RetentionPolicy r;
    r.storage_milestones_gb = c.milestones;
    r.last_notified_milestone_gb = c.last;
    EXPECT_EQ(storage_milestone_to_announce(c.bytes, r), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace kestrove
