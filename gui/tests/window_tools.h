#pragma once
// Small tools of the tests that run the real program in an X window: a
// bounded wait, a shell command's output, a screenshot of the window, and
// asking a window to close the way a window manager does. request_window_close() is defined in
// window_close.cc (Xlib, whose macros would clash with names the tests use), which such a test
// compiles in.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "app/logo.h"

namespace kestrove::gui::testing {

// How long a window test waits for the program: far more than it needs on an
// idle machine, enough for one loaded by a full parallel test run and a
// compile.
inline constexpr std::chrono::seconds kWindowPatience{60};

// Calls `done` every 50 ms until it returns true or `patience` has passed;
// returns whether it did.
template <class Done>
bool wait_until(Done done, std::chrono::seconds patience = kWindowPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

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

// The window's content as ImageMagick's import takes it, through `file`;
// nothing when it could not be taken or read.
inline std::optional<RgbaImage> capture_window(const std::string& window_id,
                                               const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (std::system(("import -window " + window_id + " " + file.string() + " 2>/dev/null").c_str()) !=
      0) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto img = decode_image(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (!img) return std::nullopt;
  return std::move(img).value();
}

// Sends the window a WM_DELETE_WINDOW message; false when that could not be
// done.
bool request_window_close(const std::string& window_id);

}  // namespace kestrove::gui::testing
