// The real window under an X server: it opens at 1080 × 748 titled
// "Quillcast" with the logo as its icon, draws the theme's strips, and will
// not shrink below its first size. Each test has an X server of its own
// (OWN_DISPLAY), so its window is the only one on the screen and a screenshot
// shows nothing but this program's drawing.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/logo.h"
#include "window_tools.h"

extern char** environ;

namespace kestrove::gui {
namespace {

using testing::wait_until;

constexpr std::chrono::seconds kPatience = testing::kWindowPatience;

std::string hex(std::uint32_t rgb) {
  std::ostringstream out;
  out << "0x" << std::hex << std::setw(6) << std::setfill('0') << rgb;
  return out.str();
}

struct Geometry {
  int width = 0;
  int height = 0;
};

std::ostream& operator<<(std::ostream& out, const std::optional<Geometry>& g) {
  if (!g) return out << "(no geometry)";
  return out << g->width << " × " << g->height;
}

std::optional<Geometry> geometry(const std::string& wid) {
  const std::string out =
      testing::capture_output("xdotool getwindowgeometry --shell " + wid + " 2>/dev/null");
  Geometry g;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("WIDTH=", 0) == 0) g.width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) g.height = std::atoi(line.c_str() + 7);
  }
  if (g.width == 0) return std::nullopt;
  return g;
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set by scripts/isolated: on a shared screen another window could cover
    // this one, and run by hand the test stays off the user's desktop.
    if (std::getenv("QC_TEST_DISPLAY") == nullptr) {
      GTEST_SKIP() << "needs an X server of its own (scripts/isolated --display, OWN_DISPLAY in "
                      "CMakeLists.txt)";
    }
    char tmpl[] = "/tmp/qc-window.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Starts the program with its own settings folder and the given theme.
  void start(const std::string& theme) {
    const auto settings = dir_ / "config" / "kestrove-gui";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "config.json") << "{\"theme_id\": \"" << theme << "\"}";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (kv.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
      env_text.push_back(kv);
    }
    env_text.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = QC_QUILLCAST_PATH;
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    std::optional<int> exited;
    wait_until([&] {
      wid_ = testing::capture_output("xdotool search --all --onlyvisible --pid " +
                                     std::to_string(pid_) +
                                     " --name '^Quillcast$' 2>/dev/null | head -n1");
      if (!wid_.empty()) return true;
      exited = reap();
      return exited.has_value();
    });
    ASSERT_FALSE(exited.has_value())
        << "the program ended with status " << *exited << " before its window appeared";
    ASSERT_FALSE(wid_.empty()) << "no visible window titled \"Quillcast\" appeared within "
                               << kPatience.count() << " s of starting the program";
  }

  // The program's exit status (a signal as 128 + its number) if it has
  // ended, else nothing.
  std::optional<int> reap() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Asks the window to close the way a window manager does
  // (WM_DELETE_WINDOW); returns the exit status, or -1 (and fails the test
  // saying why) if it did not exit.
  int close_window() {
    if (!testing::request_window_close(wid_)) {
      ADD_FAILURE() << "could not ask the window to close through the X display";
      return -1;
    }
    std::optional<int> status;
    if (wait_until([&] { return (status = reap()).has_value(); })) return *status;
    ADD_FAILURE() << "the program did not exit within " << kPatience.count()
                  << " s of being asked to close its window";
    return -1;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // A screenshot of the window's content.
  std::optional<RgbaImage> capture() { return testing::capture_window(wid_, dir_ / "shot.png"); }

  static std::uint32_t rgb_at(const RgbaImage& img, int x, int y) {
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }

  // Waits until the first frame has been drawn (the banner shows `banner`)
  // and returns the window's content then; fails the test saying what it saw
  // if that does not happen in time.
  std::optional<RgbaImage> capture_drawn(std::uint32_t banner) {
    std::optional<RgbaImage> img;
    if (wait_until([&] {
          img = capture();
          return img && img->width > 10 && img->height > 10 && rgb_at(*img, 5, 5) == banner;
        })) {
      return img;
    }
    ADD_FAILURE() << "the first frame (banner colour " << hex(banner) << ") was not drawn within "
                  << kPatience.count() << " s; last screenshot: "
                  << (!img ? "none could be taken"
                      : img->width <= 10 || img->height <= 10
                          ? "too small"
                          : "banner " + hex(rgb_at(*img, 5, 5)));
    return std::nullopt;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string wid_;
};

TEST_F(MainWindow, OpensAtItsSizeWithTitleIconAndThemeColours) {
  ASSERT_NO_FATAL_FAILURE(start("tape-room"));
  EXPECT_EQ(testing::capture_output("xdotool getwindowname " + wid_), "Quillcast");
  const auto g = geometry(wid_);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 1080);
  EXPECT_EQ(g->height, 748);
  const std::string icon =
      testing::capture_output("xprop -id " + wid_ + " -len 8 _NET_WM_ICON 2>/dev/null");
  EXPECT_NE(icon.find("Icon (512 x 512)"), std::string::npos) << icon.substr(0, 200);
  const std::string hints =
      testing::capture_output("xprop -id " + wid_ + " WM_NORMAL_HINTS 2>/dev/null");
  EXPECT_NE(hints.find("program specified minimum size: 1080 by 748"), std::string::npos) << hints;

  const auto img = capture_drawn(0xff8b74);
  ASSERT_TRUE(img.has_value());
  ASSERT_EQ(img->width, 1080);
  EXPECT_EQ(rgb_at(*img, 5, 5), 0xff8b74u);      // alpha banner: warn
  EXPECT_EQ(rgb_at(*img, 5, 40), 0x191716u);     // header
  EXPECT_EQ(rgb_at(*img, 100, 400), 0x171514u);  // sidebar
  EXPECT_EQ(rgb_at(*img, 600, 400), 0x151312u);  // central panel: ground
  EXPECT_EQ(rgb_at(*img, 25, 55), 0xec3013u);    // the logo's red edge
}

TEST_F(MainWindow, ClosingEndsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(start("console"));
  ASSERT_TRUE(capture_drawn(0xff7a5c).has_value());
  EXPECT_EQ(close_window(), 0);
}

TEST_F(MainWindow, LightThemeColours) {
  ASSERT_NO_FATAL_FAILURE(start("studio-white"));
  const auto img = capture_drawn(0xb3391f);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(rgb_at(*img, 5, 5), 0xb3391fu);
  EXPECT_EQ(rgb_at(*img, 5, 40), 0xffffffu);
  EXPECT_EQ(rgb_at(*img, 100, 400), 0xeceae7u);
  EXPECT_EQ(rgb_at(*img, 600, 400), 0xf3f2f2u);
}

TEST_F(MainWindow, RefusesToShrink) {
  ASSERT_NO_FATAL_FAILURE(start("tape-room"));
  ASSERT_TRUE(capture_drawn(0xff8b74).has_value());
  std::system(("xdotool windowsize " + wid_ + " 600 400").c_str());
  std::optional<Geometry> g;
  EXPECT_TRUE(wait_until([&] {
    g = geometry(wid_);
    return g && g->width >= 1080 && g->height >= 748;
  })) << "after a resize to 600 × 400 the window was not back to at least 1080 × 748 within "
      << kPatience.count() << " s; it is " << g;
  // Growing is allowed.
  std::system(("xdotool windowsize " + wid_ + " 1200 800").c_str());
  EXPECT_TRUE(wait_until([&] {
    g = geometry(wid_);
    return g && g->width == 1200 && g->height == 800;
  })) << "the window did not grow to 1200 × 800 within "
      << kPatience.count() << " s; it is " << g;
}

}  // namespace
}  // namespace kestrove::gui
