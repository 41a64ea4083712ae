#pragma once
// Fixed command lines for the tests that read packs and certificates back
// with outside tools (our own temporary paths only).

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace kestrove::testing {

// The text in single quotes for the shell, each single quote in it escaped.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs `command` with the shell; its standard output goes to `output`. The
// exit status, or -1 when it could not be run or did not exit.
inline int run_command(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestrove::testing
