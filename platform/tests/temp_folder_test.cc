/*
 * Runs private_temp_folder() against a fresh folder for each test, reached by pointing
 * XDG_RUNTIME_DIR or TMPDIR at it. The first test checks which name is chosen, that the mode ends
 * as 0700 and that a second call finds the same folder. The second puts something unsuitable under
 * that name beforehand and expects an error. ScopedEnv puts the variables back at the end of each
 * scope.
 */
#include "platform/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "test_support.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

class PrivateTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so the string has to be writable and is
    // read only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kestrove_tmpdir.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // lstat looks at a link itself, not its target; the mask drops the file type and leaves the
  // permission bits.
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  fs::path dir_;
};

TEST_F(PrivateTempFolder, MadePrivateInTheRuntimeFolderElseTheTemporaryOne) {
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
    auto folder = private_temp_folder();
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_EQ(*folder, dir_ / "kestrove-gui");
    EXPECT_EQ(mode_of(*folder), 0700u);
    // Found again as it is; group and other access taken away.
    ::chmod(folder->c_str(), 0755);
    auto again = private_temp_folder();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *folder);
    EXPECT_EQ(mode_of(*folder), 0700u);
  }
  // Without a runtime folder (or with one that is no absolute path).
  for (const std::optional<std::string>& runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative")}) {
    // The second round finds the folder the first one made, since both use the same TMPDIR and
    // user id.
    ScopedEnv r("XDG_RUNTIME_DIR", runtime);
    ScopedEnv tmp("TMPDIR", dir_.string());
    auto folder = private_temp_folder();
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_EQ(*folder, dir_ / ("kestrove-gui-" + std::to_string(::geteuid())));
    EXPECT_EQ(mode_of(*folder), 0700u);
  }
}

TEST_F(PrivateTempFolder, ALinkAFileOrAnotherUsersFolderIsRefused) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
  const fs::path name = dir_ / "kestrove-gui";
  fs::create_directory(dir_ / "elsewhere");
  ::chmod((dir_ / "elsewhere").c_str(), 0755);
  // The target is a real folder of this same user, so the link alone is the reason to refuse. Had
  // the link been followed, the 0755 would show as 0700.
  fs::create_directory_symlink(dir_ / "elsewhere", name);
  EXPECT_FALSE(private_temp_folder().ok());
  EXPECT_EQ(mode_of(dir_ / "elsewhere"), 0755u);  // the link's target is left alone

  // Removes the link, not the folder it points to, and frees the name for a plain file.
  fs::remove(name);
  std::ofstream(name) << "a file";
  EXPECT_FALSE(private_temp_folder().ok());

  // Giving a folder to another user takes root, so other users skip this part.
  if (::geteuid() == 0) {
    fs::remove(name);
    fs::create_directory(name);
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    auto refused = private_temp_folder();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, name.string() + " is not a private folder of this user");
  }
}

}  // namespace
}  // namespace kestrove
