#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrove {
namespace {

// Sets or clears an environment variable for one test and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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

}  // namespace
}  // namespace kestrove
