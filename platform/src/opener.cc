#include "platform/opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrove {

namespace {

// What xdg-open's documented exit statuses mean.
const char* exit_meaning(int status) {
  switch (status) {
    case 1:
      return "it refused its arguments";
    case 2:
      return "the file doesn't exist";
    case 3:
      return "a program it needs was not found";
    case 4:
      return "the viewer failed";
    default:
      return nullptr;
  }
}

Status<IoError> outcome(int wait_status) {
  if (WIFEXITED(wait_status)) {
    const int code = WEXITSTATUS(wait_status);
    if (code == 0) return {};
    std::string text = "xdg-open could not open the file";
    if (const char* meaning = exit_meaning(code)) text += std::string(": ") + meaning;
    text += " (exit status " + std::to_string(code) + ")";
    return fail(IoError::other(std::move(text)));
  }
  if (WIFSIGNALED(wait_status)) {
    return fail(
        IoError::other("xdg-open was ended by signal " + std::to_string(WTERMSIG(wait_status))));
  }
  return {};
}

// Collects the exit of a child that outlived the wait, so it doesn't stay
// behind as a zombie. A thread that can't start leaves it for the process's end.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

Status<IoError> open_with_desktop(const std::filesystem::path& file,
                                  std::chrono::milliseconds wait) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::absolute(file, ec);
  if (ec) return fail(IoError::from_errno(ec.value()));
  std::string program = "xdg-open";
  std::string argument = target.string();
  char* argv[] = {program.data(), argument.data(), nullptr};

  // The child starts with no blocked signals and the default SIGPIPE action,
  // whatever this thread has.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(IoError::from_errno(rc));

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return outcome(status);
    if (done < 0) {
      if (errno == EINTR) continue;
      return {};  // collected elsewhere (SIGCHLD ignored): nothing to report
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(5), deadline - now));
  }
  reap_later(pid);
  return {};
}

}  // namespace kestrove
