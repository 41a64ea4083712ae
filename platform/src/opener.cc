#include "platform/opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace kestrove {
namespace {

// The exit of a child that has ended, as an error when it reports a failure.
Status<IoError> exit_outcome(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return fail(
        IoError::other("xdg-open exited with status " + std::to_string(WEXITSTATUS(status))));
  }
  if (WIFSIGNALED(status)) {
    return fail(IoError::other("xdg-open was ended by signal " + std::to_string(WTERMSIG(status))));
  }
  return fail(IoError::other("xdg-open ended abnormally"));
}

// Collects the child's exit on a thread of its own, so it never lingers as a
// zombie; nobody waits for that thread.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until the program ends.
  }
}

}  // namespace

Status<IoError> open_with_desktop(const std::filesystem::path& file,
                                  std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return fail(IoError::from_errno(ec.value()));

  std::string program = "xdg-open";
  std::string argument = absolute.string();
  std::vector<char*> argv{program.data(), argument.data(), nullptr};

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(IoError::from_errno(rc));

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_outcome(status);
    if (done < 0 && errno != EINTR) return fail(IoError::from_errno(errno));
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: the viewer was handed the file as far as we can tell.
  reap_later(pid);
  return {};
}

}  // namespace kestrove
