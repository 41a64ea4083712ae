// The real window under an X server (scripts/test-env starts Xvfb and sets
// DISPLAY): it opens at 1080 × 748 titled "Quillcast" with the logo as its
// icon, draws the theme's strips, and will not shrink below its first size.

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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/logo.h"

// Last: Xlib defines macros such as Status and None.
#include <X11/Xlib.h>

extern char** environ;

namespace kestrove::gui {
namespace {

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

struct Geometry {
  int width = 0;
  int height = 0;
};

std::optional<Geometry> geometry(const std::string& wid) {
  const std::string out = run_capture("xdotool getwindowgeometry --shell " + wid + " 2>/dev/null");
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
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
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
    for (int i = 0; i < 100 && wid_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      wid_ = trim(run_capture("xdotool search --all --onlyvisible --pid " + std::to_string(pid_) +
                              " --name '^Quillcast$' 2>/dev/null | head -n1"));
    }
    ASSERT_FALSE(wid_.empty()) << "the window did not appear";
  }

  // Asks the window to close the way a window manager does
  // (WM_DELETE_WINDOW); returns the exit status, or -1 if it did not exit.
  int close_window() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return -1;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<::Window>(std::stoul(wid_));
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
  std::optional<RgbaImage> capture() {
    const auto file = dir_ / "shot.png";
    std::filesystem::remove(file);
    if (std::system(("import -window " + wid_ + " " + file.string() + " 2>/dev/null").c_str()) !=
        0) {
      return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto img = decode_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!img) return std::nullopt;
    return std::move(img).value();
  }

  static std::uint32_t rgb_at(const RgbaImage& img, int x, int y) {
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }

  // Waits until the first frame has been drawn (the banner shows `banner`).
  std::optional<RgbaImage> capture_drawn(std::uint32_t banner) {
    for (int i = 0; i < 50; ++i) {
      auto img = capture();
      if (img && img->width > 10 && rgb_at(*img, 5, 5) == banner) return img;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return capture();
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string wid_;
};

TEST_F(MainWindow, OpensAtItsSizeWithTitleIconAndThemeColours) {
  start("tape-room");
  EXPECT_EQ(trim(run_capture("xdotool getwindowname " + wid_)), "Quillcast");
  const auto g = geometry(wid_);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 1080);
  EXPECT_EQ(g->height, 748);
  const std::string icon = run_capture("xprop -id " + wid_ + " -len 8 _NET_WM_ICON 2>/dev/null");
  EXPECT_NE(icon.find("Icon (512 x 512)"), std::string::npos) << icon.substr(0, 200);
  const std::string hints = run_capture("xprop -id " + wid_ + " WM_NORMAL_HINTS 2>/dev/null");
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
  start("console");
  ASSERT_TRUE(capture_drawn(0xff7a5c).has_value());
  EXPECT_EQ(close_window(), 0);
}

TEST_F(MainWindow, LightThemeColours) {
  start("studio-white");
  const auto img = capture_drawn(0xb3391f);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(rgb_at(*img, 5, 5), 0xb3391fu);
  EXPECT_EQ(rgb_at(*img, 5, 40), 0xffffffu);
  EXPECT_EQ(rgb_at(*img, 100, 400), 0xeceae7u);
  EXPECT_EQ(rgb_at(*img, 600, 400), 0xf3f2f2u);
}

TEST_F(MainWindow, RefusesToShrink) {
  start("tape-room");
  ASSERT_TRUE(capture_drawn(0xff8b74).has_value());
  std::system(("xdotool windowsize " + wid_ + " 600 400").c_str());
  std::optional<Geometry> g;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g = geometry(wid_);
    if (g && g->width >= 1080 && g->height >= 748) break;
  }
  ASSERT_TRUE(g.has_value());
  EXPECT_GE(g->width, 1080);
  EXPECT_GE(g->height, 748);
  // Growing is allowed.
  std::system(("xdotool windowsize " + wid_ + " 1200 800").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  g = geometry(wid_);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 1200);
  EXPECT_EQ(g->height, 800);
}

}  // namespace
}  // namespace kestrove::gui
