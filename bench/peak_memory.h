#pragma once
// The peak memory of one piece of work, measured in a child process of its
// own: the child resets its peak resident size to what it holds at the start
// (writing 5 to /proc/self/clear_refs), does the work, and reports how far
// its resident size rose above the start (VmHWM less the VmRSS it began
// with). Fork from a process that holds little, so the start is small.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace kestrove::bench {

// A figure of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 when absent.
inline std::uint64_t status_bytes(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0)
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
  }
  return 0;
}

struct PeakMemory {
  std::uint64_t start = 0;  // resident bytes when the work began
  std::uint64_t peak = 0;   // the highest resident size while it ran
  std::uint64_t rise() const { return peak > start ? peak - start : 0; }
};

// Runs `work` in a child process and returns its peak memory. `work` returns
// false on failure, which aborts the benchmark: a figure of failed work is
// worthless.
inline PeakMemory peak_memory_of(const std::function<bool()>& work) {
  std::fflush(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    PeakMemory m;
    m.start = status_bytes("VmRSS");
    const bool ok = work();
    m.peak = status_bytes("VmHWM");
    if (!ok || ::write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  PeakMemory m;
  const bool got = ::read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return m;
}

inline double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace kestrove::bench
