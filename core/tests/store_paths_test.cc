/*
 * Pins how the store's location and the paths of a session are derived, which names may become
 * part of a path, and how errors gain context. The path tests set KESTROVE_HOME through ScopedEnv
 * and compare results without creating the folders named. Only the pointer-file test builds real
 * files and links, because its answer depends on what kind of thing is on disk.
 */
#include "core/store_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "store_test_util.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr const char* kWorkId = "0b6f5c0e-3f4a-4c1e-9a57-2f1d8e7c6b5a";

TEST(StoreRoot, ComesFromKestroveHomeUsedAsItIs) {
  struct Case {
    std::string value;
    fs::path root;
  };
  // An empty value counts as set and gives the relative path "registry.json", not the home
  // fallback. Path comparison distinguishes "/srv/store/" from "/srv/store", so the last case also
  // shows that the trailing slash is kept.
  for (const Case& c : {Case{"/srv/store", "/srv/store"}, Case{"", ""},
                        Case{"rel/store", "rel/store"}, Case{"/srv/store/", "/srv/store/"}}) {
    ScopedEnv env("KESTROVE_HOME", c.value);
    auto root = store_root();
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(*root, c.root) << c.value;
    EXPECT_EQ(registry_path().value(), c.root / "registry.json");
  }
}

TEST(StoreRoot, FallsBackToTheProfileFolder) {
  // HOME is replaced for the whole test, so both blocks below expect the same fallback.
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv env("KESTROVE_HOME", std::nullopt);
    EXPECT_EQ(store_root().value(), fs::path("/home/someone/.kestrove"));
  }
  {
    // A value that is not valid UTF-8 is ignored.
    ScopedEnv env("KESTROVE_HOME", std::string("/srv/\xff\xfe"));
    EXPECT_EQ(store_root().value(), fs::path("/home/someone/.kestrove"));
  }
}

TEST(StoreRoot, WithoutHomeUsesThePasswordDatabase) {
  ScopedEnv env("KESTROVE_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  struct passwd* pw = ::getpwuid(::getuid());
  auto root = store_root();
  // The expected result depends on the account running the test: one without a home folder in the
  // password database must get the error instead of a path.
  if (pw && pw->pw_dir && *pw->pw_dir) {
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(*root, fs::path(pw->pw_dir) / ".kestrove");
  } else {
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().display(), "could not determine the current user's home directory");
  }
}

TEST(ProjectPaths, SevenPathsInTheStore) {
  ScopedEnv env("KESTROVE_HOME", "/s");
  auto p = project_paths("songs/demo", kWorkId);
  ASSERT_TRUE(p.ok());
  const fs::path store = fs::path("/s/projects") / kWorkId;
  // A relative session folder stays relative; only the store paths start from the root.
  EXPECT_EQ(p->folder, fs::path("songs/demo"));
  EXPECT_EQ(p->pointer_file, fs::path("songs/demo/.kestrove"));
  EXPECT_EQ(p->store_dir, store);
  EXPECT_EQ(p->manifest_file, store / "manifest.json");
  EXPECT_EQ(p->config_file, store / "config.json");
  EXPECT_EQ(p->ledger_file, store / "ledger.jsonl");
  EXPECT_EQ(p->objects_dir, store / "objects");
}

// With an empty root, joining "projects" adds no leading slash, so the result is relative.
TEST(ProjectPaths, EmptyStoreRootResolvesAgainstTheWorkingFolder) {
  ScopedEnv env("KESTROVE_HOME", "");
  auto p = project_paths("/music/a", kWorkId);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->ledger_file, fs::path("projects") / kWorkId / "ledger.jsonl");
}

TEST(ProjectPaths, RefusesWorkIdsThatAreNotOnePlainName) {
  ScopedEnv env("KESTROVE_HOME", "/s");
  // Backslash and "C:" are refused even though POSIX allows them in file names. The explicit
  // length 3 keeps the text after the NUL, which a plain literal conversion would cut off, leaving
  // the valid name "a".
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."),
                                 std::string("../x"), std::string("a/b"), std::string("/abs"),
                                 std::string("a\\b"), std::string("C:"), std::string("a\0b", 3)}) {
    auto p = project_paths("/f", bad);
    ASSERT_FALSE(p.ok()) << bad;
    EXPECT_EQ(p.error().core(), std::nullopt);
    EXPECT_NE(p.error().display().find("invalid work_id"), std::string::npos);
  }
  // The message quotes the refused id and shows a NUL as the two visible characters backslash and
  // 0, so the raw byte does not reach the output.
  EXPECT_NE(project_paths("/f", "a/b").error().display().find("\"a/b\""), std::string::npos);
  EXPECT_NE(project_paths("/f", std::string("a\0b", 3)).error().display().find("a\\0b"),
            std::string::npos);
  // Three dots have no special meaning in a path, unlike "." and "..", so they pass as a plain
  // name.
  EXPECT_TRUE(project_paths("/f", "...").ok());
  EXPECT_TRUE(project_paths("/f", kWorkId).ok());
}

TEST(PlainNames, ComponentAndObjectNameTables) {
  EXPECT_TRUE(is_plain_component("a"));
  EXPECT_TRUE(is_plain_component(".hidden"));
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal, so "\0"sv is a view of one NUL character.
  // Built from a bare pointer it would be empty and merely repeat the first case.
  for (std::string_view bad : {""sv, "."sv, ".."sv, "a/"sv, "\\"sv, "x:y"sv, "\0"sv}) {
    EXPECT_FALSE(is_plain_component(bad)) << bad;
  }
  const std::string ok(64, 'a');
  EXPECT_TRUE(is_object_name(ok));
  EXPECT_TRUE(is_object_name("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(is_object_name(std::string(63, 'a')));
  EXPECT_FALSE(is_object_name(std::string(65, 'a')));
  EXPECT_FALSE(is_object_name(std::string(64, 'A')));
  EXPECT_FALSE(is_object_name(std::string(63, 'a') + "g"));
  // The prefix has 5 characters and 59 follow, making the right length of 64. The name is refused
  // for its characters alone, which keeps temporary files apart from stored objects.
  EXPECT_FALSE(is_object_name(".tmp-" + std::string(59, 'a')));
}

TEST(HasPointerFile, OnlyARegularFileCounts) {
  TempDir t;
  const fs::path file_case = t / "file", dir_case = t / "dir", dangling = t / "dangling",
                 linked = t / "linked", missing = t / "missing";
  for (const auto& d : {file_case, dir_case, dangling, linked}) fs::create_directory(d);
  testing::write_text(file_case / ".kestrove", "{}");
  fs::create_directory(dir_case / ".kestrove");
  // The link's target is never created, so the link exists but leads to nothing. The next link
  // leads to a real file and counts, so links are followed before the type is judged.
  fs::create_symlink(t / "nowhere", dangling / ".kestrove");
  fs::create_symlink(file_case / ".kestrove", linked / ".kestrove");

  EXPECT_TRUE(has_pointer_file(file_case));
  EXPECT_FALSE(has_pointer_file(dir_case));
  EXPECT_FALSE(has_pointer_file(dangling));
  EXPECT_TRUE(has_pointer_file(linked));
  EXPECT_FALSE(has_pointer_file(missing));
}

TEST(AddErrorContext, WrapsFailuresOnlyAndBuildsTheMessageLazily) {
  // Set only when the lambda runs, this flag shows that a success does not pay for building a
  // message.
  bool built = false;
  auto lazy = [&] {
    built = true;
    return std::string("failed to write x");
  };
  Result<int, CoreError> good(7);
  auto kept = add_error_context(std::move(good), lazy);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, 7);
  EXPECT_FALSE(built);

  Status<CoreError> bad = fail(CoreError::io("/s/m.json", IoError::from_errno(ENOENT)));
  auto wrapped = add_error_context(std::move(bad), lazy);
  EXPECT_TRUE(built);
  ASSERT_FALSE(wrapped.ok());
  EXPECT_EQ(wrapped.error().display(),
            "failed to write x: I/O error at /s/m.json: No such file or directory (os error 2)");

  // Each layer goes in front of the previous one, so the outermost context reads first and the
  // root cause last.
  Status<ContextError> inner = fail(ContextError::message("root"));
  auto outer = add_error_context(add_error_context(std::move(inner), "middle"), "outer");
  EXPECT_EQ(outer.error().display(), "outer: middle: root");

  Status<IoError> io = fail(IoError::from_errno(EACCES));
  EXPECT_EQ(add_error_context(std::move(io), std::string("copying")).error().display(),
            "copying: Permission denied (os error 13)");
}

}  // namespace
}  // namespace kestrove
