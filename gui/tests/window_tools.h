#pragma once
// Small tools of the tests that run the real program in an X window: a shell
// command's output, and asking a window to close the way a window manager
// does. request_window_close() is defined in window_close.cc (Xlib, whose
// macros would clash with names the tests use), which such a test compiles in.

#include <cstdio>
#include <string>

namespace kestrove::gui::testing {

// A shell command's standard output, without its trailing newlines and
// spaces; "" when it could not be run.
inline std::string capture_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Sends the window a WM_DELETE_WINDOW message; false when that could not be
// done.
bool request_window_close(const std::string& window_id);

}  // namespace kestrove::gui::testing
