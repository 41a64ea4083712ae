/*
 * The constructor starts Xvfb with the write end of a pipe as its fd 3, waits on the read end for
 * the display number, and changes the environment only once that number has arrived. A failure at
 * any step leaves display_ empty and a reason in error_, so a test checks ok() before it opens a
 * window. The destructor stops the process if one was started, then puts DISPLAY back. The
 * environment belongs to the whole process, so the lifetimes of two such objects have to nest.
 */
#pragma once
// An X server (Xvfb) of the test's own, so window tests never share a screen
// with each other: started on a free display number, DISPLAY pointed at it
// for the life of the object, stopped (by its process id) at the end.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace kestrove::testing {

class OwnXServer {
 public:
  explicit OwnXServer(const char* screen = "1280x800x24") {
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    int fds[2];
    // O_CLOEXEC keeps both ends out of other programs the test starts; Xvfb gets its end through
    // the dup2 onto fd 3 below.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    // Xvfb writes its display number to fd 3 once it takes connections.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string s = screen;
    const char* argv[] = {"Xvfb",    "-displayfd", "3",   "-screen", "0",
                          s.c_str(), "-nolisten",  "tcp", nullptr};
    const int rc =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      // The destructor signals only a pid above 0; kill with -1 would reach every process this
      // user may signal.
      pid_ = -1;
      ::close(fds[0]);
      error_ = "Xvfb could not be started";
      return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The number may arrive in pieces, so only the newline shows it is whole: "1" then "2\n" gives
    // ":12".
    while (number.find('\n') == std::string::npos) {
      // Worked out afresh each round, so that several short reads share one 15 s limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      // 0 means Xvfb exited without answering; this end of file is seen only because the parent
      // closed its own write end.
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      // pid_ stays set here, so the destructor still stops a server that was too slow.
      error_ = "Xvfb did not report its display within 15 s";
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
    // Toolkits that prefer Wayland would otherwise pass over the new X display.
    unsetenv("WAYLAND_DISPLAY");
  }

  ~OwnXServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 100 && !ended; ++i) {  // up to 5 s, then SIGKILL
        // WNOHANG gives 0 while Xvfb still runs; getting the pid back also reaps it, so no zombie
        // is left.
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (old_display_) {
      setenv("DISPLAY", old_display_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
  // Empty when DISPLAY was not set at all, which the destructor restores by unsetting it.
  std::optional<std::string> old_display_;
};

}  // namespace kestrove::testing
