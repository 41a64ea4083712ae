#pragma once
// The desktop's light or dark preference, as the XDG desktop portal reports it
// (org.freedesktop.appearance color-scheme). Read on a thread of its own,
// never on the UI thread: a D-Bus call can take up to its timeout.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrove {

enum class ColorScheme { NoPreference, Dark, Light };

// One blocking read of the preference. Anything but an answer of "prefer
// dark" or "prefer light" (no portal, no session bus, a timeout, an unknown
// value) is NoPreference.
ColorScheme read_color_scheme();

// Reads the preference now and then every `interval`, calling `on_change` on
// its own thread whenever the answer differs from the previous one (and once
// for the first answer). Stops and joins when destroyed.
class ColorSchemeWatcher {
 public:
  ColorSchemeWatcher(std::function<void(ColorScheme)> on_change,
                     std::chrono::milliseconds interval = std::chrono::seconds(2));
  ~ColorSchemeWatcher();
  ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
  ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrove
