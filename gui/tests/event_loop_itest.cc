// The program's event loop in a real window, on an X server of the test's
// own: a click is answered by the frames that show its outcome without any
// further input, a key closes the window it opened, and the idle window
// sleeps instead of drawing.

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
#include "own_x_server.h"
#include "window_tools.h"

extern char** environ;

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kBannerWarn = 0xff8b74;  // tape-room
constexpr std::uint32_t kGround = 0x151312;
// A point of the central panel that no dialog covers.
constexpr int kProbeX = 1000;
constexpr int kProbeY = 700;

double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return -1;
  return (std::stod(fields[11]) + std::stod(fields[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

class EventLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.error();
    char tmpl[] = "/tmp/qc-event-loop.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (kv.rfind("XDG_CONFIG_HOME=", 0) == 0 || kv.rfind("KESTROVE_HOME=", 0) == 0) continue;
      env_text.push_back(kv);
    }
    env_text.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env_text.push_back("KESTROVE_HOME=" + (dir_ / "store").string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = QC_QUILLCAST_PATH;
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    for (int i = 0; i < 100 && wid_.empty(); ++i) {
      std::this_thread::sleep_for(100ms);
      wid_ = testing::capture_output("xdotool search --all --onlyvisible --pid " +
                                     std::to_string(pid_) +
                                     " --name '^Quillcast$' 2>/dev/null | head -n1");
    }
    ASSERT_FALSE(wid_.empty()) << "the window did not appear within 10 s";
    ASSERT_TRUE(wait_for_pixel(5, 5, kBannerWarn, 5s)) << "the first frame was not drawn";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::optional<std::uint32_t> pixel(int x, int y) {
    const auto img = testing::capture_window(wid_, dir_ / "shot.png");
    if (!img || img->width <= x || img->height <= y) return std::nullopt;
    const std::uint8_t* p = &img->pixels[(static_cast<std::size_t>(y) * img->width + x) * 4];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  // Whether the pixel reads `want` (or, with `differ`, anything else) within
  // the time given. Screenshots send the program no input.
  bool wait_for_pixel(int x, int y, std::uint32_t want, std::chrono::milliseconds limit,
                      bool differ = false) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto got = pixel(x, y);
      if (got && ((*got == want) != differ)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args + " 2>/dev/null").c_str()), 0) << args;
  }

  kestrove::testing::OwnXServer x_{"1280x800x24"};
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string wid_;
};

TEST_F(EventLoop, AClickIsShownWithoutFurtherInputAndEscapeClosesTheWindowItOpened) {
  ASSERT_TRUE(wait_for_pixel(kProbeX, kProbeY, kGround, 5s));
  // "How signing works" in the header; nothing moves or clicks afterwards.
  xdotool("mousemove --window " + wid_ + " 1044 55 click 1");
  EXPECT_TRUE(wait_for_pixel(kProbeX, kProbeY, kGround, 3s, /*differ=*/true))
      << "the Help window's backdrop did not appear";
  xdotool("key Escape");
  EXPECT_TRUE(wait_for_pixel(kProbeX, kProbeY, kGround, 3s)) << "Escape did not close Help";
}

TEST_F(EventLoop, TheIdleWindowSleeps) {
  std::this_thread::sleep_for(1s);  // start-up work and the overview's first summary
  const double before = cpu_seconds(pid_);
  std::this_thread::sleep_for(3s);
  const double used = cpu_seconds(pid_) - before;
  ASSERT_GE(before, 0);
  // Drawing continuously would take most of a core here.
  EXPECT_LT(used, 0.3) << "the idle window used " << used << " s of CPU in 3 s";
}

}  // namespace
}  // namespace kestrove::gui
