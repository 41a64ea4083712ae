#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

TEST(KnownFolders, XdgConfigHomeWinsWhenAbsolute) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(roaming_app_data_folder(), std::filesystem::path("/tmp/cfg"));
  }
  for (const char* ignored : {"", "relative/cfg"}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(roaming_app_data_folder(), std::filesystem::path("/home/someone/.config"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(roaming_app_data_folder(), std::filesystem::path("/home/someone/.config"));
  EXPECT_EQ(profile_folder(), std::filesystem::path("/home/someone"));
}

TEST(KnownFolders, ProfileFallsBackToThePasswordDatabase) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  const auto profile = profile_folder();
  ASSERT_TRUE(profile.has_value());
  EXPECT_TRUE(profile->is_absolute());
  EXPECT_EQ(roaming_app_data_folder(), *profile / ".config");
}

// The desktop folder as user-dirs.dirs names it, read the way the
// xdg-user-dirs tools write it, and the profile folder when it names none.
TEST(KnownFolders, DesktopFolderFromUserDirs) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  const fs::path dirs = home / ".config/user-dirs.dirs";
  TempDir elsewhere;
  for (const char* sub : {"Desktop", "Desk top", "My \"Desk\"", "Schreibtisch"}) {
    fs::create_directories(home / sub);
  }
  const std::string abs = elsewhere.path().string();
  struct Case {
    std::string text;  // user-dirs.dirs, or "-" for no file
    fs::path expected;
  };
  const Case cases[] = {
      {"-", home.path()},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home / "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desk top\"", home / "Desk top"},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", home / "My \"Desk\""},
      {"  XDG_DESKTOP_DIR = \"" + abs + "\"\n", elsewhere.path()},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home.path()},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", home.path()},
      // The last line that sets it counts; lines in other forms are passed over.
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       home / "Schreibtisch"},
      {"XDG_DESKTOP_DIR=\"$HOMEWORK\"\nXDG_DESKTOP_DIR=relative\nXDG_DESKTOP_DIR=\"Desktop\"\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n",
       home.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove(dirs);
    if (c.text != "-") write_text(dirs, c.text);
    EXPECT_EQ(desktop_folder(), c.expected);
  }

  // A folder that isn't there, or isn't a folder, is no desktop.
  write_text(dirs, "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  EXPECT_EQ(desktop_folder(), std::nullopt);
  write_text(home / "Gone", "a file");
  EXPECT_EQ(desktop_folder(), std::nullopt);

  // XDG_CONFIG_HOME holds the file when it is set.
  ScopedEnv config("XDG_CONFIG_HOME", elsewhere.path().c_str());
  write_text(elsewhere / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n");
  EXPECT_EQ(desktop_folder(), home / "Desk top");
}

}  // namespace
}  // namespace kestrove
