// Opening a file with the desktop's viewer, with a stand-in xdg-open first
// on PATH that notes its arguments and exits as each case asks.

#include "platform/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace kestrove {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OpenerTest : public ::testing::Test {
 protected:
  // Puts an xdg-open whose body is `body` first on PATH. It writes its
  // process id and then each argument on a line of its own to args.txt.
  void stand_in(const std::string& body) {
    const fs::path script = dir_ / "bin/xdg-open";
    write_text(script, "#!/bin/sh\necho $$ > '" + args_file().string() +
                           ".tmp'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                           args_file().string() + ".tmp'; done\n/bin/mv '" + args_file().string() +
                           ".tmp' '" + args_file().string() + "'\n" + body + "\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  fs::path args_file() const { return dir_ / "args.txt"; }
  // The stand-in's process id and arguments, once it has noted them.
  std::vector<std::string> recorded() const {
    for (int i = 0; i < 500 && !fs::exists(args_file()); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(args_file());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_;
  ScopedEnv path_{"PATH", (dir_.path() / "bin").c_str()};
};

TEST_F(OpenerTest, PassesTheAbsolutePathAsItsOnlyArgument) {
  stand_in("exit 0");
  const fs::path cwd = fs::current_path();
  struct Case {
    fs::path given;
    std::string expected;
  };
  const Case cases[] = {
      {"/tmp/evidence-certificate-preview-1b4e.pdf", "/tmp/evidence-certificate-preview-1b4e.pdf"},
      // Spaces, quotes and shell characters reach it unchanged, as one argument.
      {"/tmp/Mix (final) \"v2\" $HOME; rm -rf ~.pdf",
       "/tmp/Mix (final) \"v2\" $HOME; rm -rf ~.pdf"},
      // A relative name is made absolute, so it can't read as an option or a URL.
      {"-report.pdf", (cwd / "-report.pdf").string()},
      {"https:/example.pdf", (cwd / "https:/example.pdf").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    fs::remove(args_file());
    const auto r = open_with_desktop(c.given);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.expected);
  }
}

TEST_F(OpenerTest, FailuresItReportsInTimeAreErrors) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"exit 3",
       "xdg-open could not open the file: a program it needs was not found (exit status 3)"},
      {"exit 4", "xdg-open could not open the file: the viewer failed (exit status 4)"},
      {"exit 9", "xdg-open could not open the file (exit status 9)"},
      {"kill -KILL $$", "xdg-open was ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    stand_in(c.body);
    const auto r = open_with_desktop("/tmp/x.pdf");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(r.error().os_code.has_value());
  }
}

TEST_F(OpenerTest, MissingXdgOpenIsTheSystemsError) {
  // PATH holds only an empty folder.
  fs::create_directories(dir_ / "bin");
  const auto r = open_with_desktop("/tmp/x.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().os_code, ENOENT);
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
}

// An xdg-open that stays (as with some desktops, until the viewer closes)
// doesn't hold the caller past the wait, and is collected once it exits:
// no zombie is left behind.
TEST_F(OpenerTest, DoesNotWaitForALingeringOpenerAndCollectsItLater) {
  stand_in("/bin/sleep 1; exit 4");
  const auto start = std::chrono::steady_clock::now();
  const auto r = open_with_desktop("/tmp/x.pdf", 200ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.ok());
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 900ms);
  const auto lines = recorded();
  ASSERT_FALSE(lines.empty());
  const fs::path proc = fs::path("/proc") / lines[0];
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {  // up to 5 s for the exit to be collected
    gone = !fs::exists(proc);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "xdg-open " << lines[0] << " was not collected after it exited";
}

}  // namespace
}  // namespace kestrove
