#pragma once
// The real program on the test's own X server, driven with xdotool and
// watched through its item log (QC_TEST_ITEM_LOG): each step waits until the
// log shows what the step should lead to. Its store, settings folder and the
// folder picker's scripted answers (QC_FILE_DIALOG_ANSWERS) live in a
// temporary folder of the test. Started with real choosers, the program shows
// GTK's file choosers instead, and answer_chooser() fills them in the way a
// user does with the keyboard.
//
// With QC_SCREENSHOT_DIR set, screenshot() writes PNG files there to be
// looked at.
//
// close_window() needs window_close.cc (window_tools.h) compiled in.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "item_log_reader.h"
#include "theme/palette.h"
#include "theme/themes_file.h"
#include "window_tools.h"

extern char** environ;

namespace kestrove::gui::testing {

namespace fs = std::filesystem;

// A palette colour as the log writes it.
inline std::string log_color(Color c) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return text;
}

// Runs a program with arguments (no shell); its exit status, or -1.
inline int run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a file for the program to take, dated a minute back: old enough
// that a take doesn't wait for it to settle.
inline void write_settled_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(1));
}

// Waits (bounded) for a condition outside the window; fails naming `what`.
inline ::testing::AssertionResult eventually(
    const std::function<bool()>& done, const std::string& what,
    std::chrono::seconds patience = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "waited " << patience.count() << " s for " << what;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ::testing::AssertionSuccess();
}

// The three GTK choosers, which take a typed path in different places.
enum class Chooser { Folder, Open, Save };

struct ProgramOptions {
  std::string theme = "tape-room";
  std::string commands;  // posted at start (QC_TEST_COMMANDS)
  // GTK's file choosers, answered with answer_chooser(), in place of the
  // scripted answers of answer_picker().
  bool gtk_choosers = false;
};

class ProgramDriver {
 public:
  // How long a step waits: far more than it needs on an idle machine,
  // enough for one loaded by a full parallel test run.
  static constexpr std::chrono::seconds kPatience{60};

  ProgramDriver() {
    char tmpl[] = "/tmp/qc-program.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir_ = tmpl;
    fs::create_directories(dir_ / "config" / "kestrove-gui");
    fs::create_directories(dir_ / "home");
    std::ofstream touch(answers_file());  // the picker cancels until a line is added
  }
  ~ProgramDriver() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ProgramDriver(const ProgramDriver&) = delete;
  ProgramDriver& operator=(const ProgramDriver&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path store() const { return dir_ / "store"; }
  fs::path answers_file() const { return dir_ / "picker-answers"; }
  fs::path log_file() const { return dir_ / "item-log"; }
  // The program's home folder when it runs with GTK's choosers: its desktop,
  // where the key and evidence choosers start.
  fs::path home() const { return dir_ / "home"; }
  const std::string& window() const { return wid_; }

  // Starts the program in `theme`, with `commands` posted at start.
  ::testing::AssertionResult start(const std::string& theme, const std::string& commands = {}) {
    ProgramOptions options;
    options.theme = theme;
    options.commands = commands;
    return start(options);
  }
  ::testing::AssertionResult start(const ProgramOptions& options) {
    theme_ = options.theme;
    std::error_code ec;
    fs::remove(log_file(), ec);  // a log left by an earlier run is not this one's
    std::ofstream(dir_ / "config" / "kestrove-gui" / "config.json")
        << "{\"theme_id\": \"" << theme_ << "\"}";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      bool ours = false;
      for (const char* name : {"XDG_CONFIG_HOME=", "KESTROVE_HOME=", "QC_FILE_DIALOG_ANSWERS=",
                               "QC_TEST_ITEM_LOG=", "QC_TEST_COMMANDS=", "HOME="}) {
        if (kv.rfind(name, 0) == 0) ours = true;
      }
      if (!ours) env_text.push_back(kv);
    }
    env_text.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env_text.push_back("KESTROVE_HOME=" + store().string());
    env_text.push_back("QC_TEST_ITEM_LOG=" + log_file().string());
    if (options.gtk_choosers) {
      // A home of its own (GTK keeps its recent files there), no
      // accessibility bus and GTK's default settings: the choosers look and
      // behave the same on every machine.
      env_text.push_back("HOME=" + home().string());
      env_text.push_back("NO_AT_BRIDGE=1");
      env_text.push_back("GSETTINGS_BACKEND=memory");
    } else {
      if (const char* home = std::getenv("HOME")) env_text.push_back(std::string("HOME=") + home);
      env_text.push_back("QC_FILE_DIALOG_ANSWERS=" + answers_file().string());
    }
    if (!options.commands.empty()) env_text.push_back("QC_TEST_COMMANDS=" + options.commands);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = QC_QUILLCAST_PATH;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
      pid_ = -1;
      return ::testing::AssertionFailure() << "could not start " << path;
    }
    const bool shown = wait([&] {
      wid_ = capture_output("xdotool search --all --onlyvisible --pid " + std::to_string(pid_) +
                            " --name '^Quillcast$' 2>/dev/null | head -n1");
      return !wid_.empty() && fs::exists(log_file());
    });
    if (!shown) {
      return ::testing::AssertionFailure()
             << "the window did not show and draw within " << kPatience.count() << " s";
    }
    return ::testing::AssertionSuccess();
  }

  // Whether the program still runs. Once it has ended, `how` holds its exit
  // status, or 128 + the signal that ended it.
  bool running(int* how = nullptr) {
    if (pid_ <= 0) return false;
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) != pid_) return true;
    if (how != nullptr) *how = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    pid_ = -1;
    return false;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // Closes the window as a user does through the window manager, and waits
  // for the program to end; fails unless it ends with status 0.
  ::testing::AssertionResult close_window() {
    if (pid_ <= 0) return ::testing::AssertionFailure() << "the program is not running";
    if (!request_window_close(wid_)) {
      return ::testing::AssertionFailure() << "the close request could not be sent";
    }
    int status = -1;
    const bool ended = wait([&] {
      int s = 0;
      if (waitpid(pid_, &s, WNOHANG) != pid_) return false;
      status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      pid_ = -1;
      return true;
    });
    if (!ended) {
      return ::testing::AssertionFailure()
             << "the program did not end within " << kPatience.count() << " s of the close";
    }
    if (status != 0) return ::testing::AssertionFailure() << "the program ended with " << status;
    return ::testing::AssertionSuccess();
  }

  // The item log of the last frame drawn.
  std::vector<LoggedItem> items() const {
    std::ifstream in(log_file(), std::ios::binary);
    return parse_item_log(std::string((std::istreambuf_iterator<char>(in)), {}));
  }

  static std::optional<LoggedItem> find(const std::vector<LoggedItem>& items,
                                        const std::string& kind, const std::string& id_or_text) {
    for (const LoggedItem& i : items) {
      if (i.kind == kind && (i.id == id_or_text || i.text == id_or_text)) return i;
    }
    return std::nullopt;
  }
  std::optional<LoggedItem> find(const std::string& kind, const std::string& id_or_text) const {
    return find(items(), kind, id_or_text);
  }
  // Any item with this id or text, whatever its kind.
  static std::optional<LoggedItem> find_any(const std::vector<LoggedItem>& items,
                                            const std::string& id_or_text) {
    for (const LoggedItem& i : items) {
      if (i.id == id_or_text || i.text == id_or_text) return i;
    }
    return std::nullopt;
  }
  std::optional<LoggedItem> find_any(const std::string& id_or_text) const {
    return find_any(items(), id_or_text);
  }

  // Waits until `done` holds for the log; fails the test naming `what`.
  ::testing::AssertionResult wait_for(
      const std::function<bool(const std::vector<LoggedItem>&)>& done, const std::string& what) {
    if (wait([&] { return done(items()); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "waited " << kPatience.count() << " s for " << what << " (pointer "
           << capture_output("xdotool getmouselocation 2>&1") << ", focus "
           << capture_output("xdotool getwindowfocus 2>&1") << ", window " << wid_ << ")";
  }
  ::testing::AssertionResult wait_for_item(const std::string& kind, const std::string& id_or_text) {
    return wait_for(
        [&](const std::vector<LoggedItem>& items) {
          return find(items, kind, id_or_text).has_value();
        },
        kind + " \"" + id_or_text + "\" to show");
  }
  ::testing::AssertionResult wait_until_gone(const std::string& kind,
                                             const std::string& id_or_text) {
    return wait_for(
        [&](const std::vector<LoggedItem>& items) {
          return !find(items, kind, id_or_text).has_value();
        },
        kind + " \"" + id_or_text + "\" to go");
  }
  // The same, for an item of any kind.
  ::testing::AssertionResult wait_for_any(const std::string& id_or_text) {
    return wait_for([&](const auto& items) { return find_any(items, id_or_text).has_value(); },
                    "\"" + id_or_text + "\" to show");
  }
  ::testing::AssertionResult wait_gone_any(const std::string& id_or_text) {
    return wait_for([&](const auto& items) { return !find_any(items, id_or_text).has_value(); },
                    "\"" + id_or_text + "\" to go");
  }
  ::testing::AssertionResult wait_enabled(const std::string& id_or_text) {
    return wait_for(
        [&](const auto& items) {
          const auto i = find_any(items, id_or_text);
          return i && i->enabled;
        },
        "\"" + id_or_text + "\" to be enabled");
  }

  // The log once the program has stopped changing it: a window that just
  // opened or changed size takes a few frames to find its place.
  std::vector<LoggedItem> settled_items() const {
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::ifstream in(log_file(), std::ios::binary);
      std::string now((std::istreambuf_iterator<char>(in)), {});
      if (now == last || std::chrono::steady_clock::now() >= deadline) {
        return parse_item_log(now);
      }
      last = std::move(now);
    }
  }

  // Moves the pointer to the item's middle, lets the program draw the hover,
  // then clicks.
  ::testing::AssertionResult click(const std::string& kind, const std::string& id_or_text) {
    const std::optional<LoggedItem> item = find(settled_items(), kind, id_or_text);
    if (!item) return ::testing::AssertionFailure() << "no " << kind << " \"" << id_or_text << "\"";
    return click_at(item->center_x(), item->center_y());
  }
  // The same for the first item of any kind with this id or text.
  ::testing::AssertionResult click_any(const std::string& id_or_text) {
    const std::optional<LoggedItem> item = find_any(settled_items(), id_or_text);
    if (!item) return ::testing::AssertionFailure() << "no item \"" << id_or_text << "\"";
    return click_at(item->center_x(), item->center_y());
  }
  ::testing::AssertionResult click_at(float x, float y) {
    if (run_program({"xdotool", "mousemove", "--window", wid_, std::to_string(static_cast<int>(x)),
                     std::to_string(static_cast<int>(y))}) != 0) {
      return ::testing::AssertionFailure() << "xdotool could not move the pointer";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (run_program({"xdotool", "click", "1"}) != 0) {
      return ::testing::AssertionFailure() << "xdotool could not click";
    }
    return ::testing::AssertionSuccess();
  }
  // Turns the mouse wheel `clicks` notches toward the end, over (x, y).
  ::testing::AssertionResult scroll_down(float x, float y, int clicks) {
    if (run_program({"xdotool", "mousemove", "--window", wid_, std::to_string(static_cast<int>(x)),
                     std::to_string(static_cast<int>(y))}) != 0 ||
        run_program(
            {"xdotool", "click", "--repeat", std::to_string(clicks), "--delay", "50", "5"}) != 0) {
      return ::testing::AssertionFailure() << "xdotool could not turn the wheel";
    }
    return ::testing::AssertionSuccess();
  }
  // Scrolls the page under (x, y) until the item lies inside the window.
  ::testing::AssertionResult reveal(const std::string& id_or_text, float x = 660, float y = 560) {
    for (int turn = 0; turn < 20; ++turn) {
      const auto i = find_any(settled_items(), id_or_text);
      if (!i) return ::testing::AssertionFailure() << "no item \"" << id_or_text << "\"";
      if (i->max_y < 740) return ::testing::AssertionSuccess();
      if (auto r = scroll_down(x, y, 3); !r) return r;
    }
    return ::testing::AssertionFailure() << "\"" << id_or_text << "\" stayed out of view";
  }
  // Moves the pointer where it covers nothing (the central panel's corner),
  // so that no hover text shows on a screenshot.
  void park_pointer() { run_program({"xdotool", "mousemove", "--window", wid_, "1070", "740"}); }
  ::testing::AssertionResult type(const std::string& text) {
    if (run_program({"xdotool", "type", "--delay", "30", text}) != 0) {
      return ::testing::AssertionFailure() << "xdotool could not type";
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult key(const std::string& name) {
    if (run_program({"xdotool", "key", name}) != 0) {
      return ::testing::AssertionFailure() << "xdotool could not press " << name;
    }
    return ::testing::AssertionSuccess();
  }

  // Presses a key and pauses long enough for the window to draw a frame
  // before the next input: the program holds each key pressed between two
  // frames down for one frame, so a second key landing in the same frame
  // would be seen together with this one (Ctrl+A and BackSpace as
  // Ctrl+BackSpace).
  ::testing::AssertionResult key_alone(const std::string& name) {
    auto r = key(name);
    let_input_land();
    return r;
  }
  // A pause in the typing, for a frame to take in what was sent before the
  // next key comes (see key_alone).
  static void let_input_land() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

  // The folder picker's next answer.
  void answer_picker(const fs::path& chosen) {
    std::ofstream(answers_file(), std::ios::app) << chosen.string() << "\n";
  }

  // Answers the GTK chooser the program shows (started with gtk_choosers)
  // the way a user does with the keyboard: the folder chooser is sent home
  // first (alt+Home: it opens on the recent files, where a typed folder
  // can't be chosen), then ctrl+L opens the location field; the save chooser
  // takes the path in its name field. Then the path and Return. With a screenshot
  // name, the filled-in chooser is kept as that screenshot.
  ::testing::AssertionResult answer_chooser(Chooser kind, const fs::path& path,
                                            const std::string& shot = {}) {
    std::string chooser;
    if (!wait([&] { return !(chooser = chooser_window()).empty(); })) {
      return ::testing::AssertionFailure()
             << "no file chooser showed within " << kPatience.count() << " s";
    }
    run_program({"xdotool", "windowfocus", chooser});
    if (!wait([&] { return capture_output("xdotool getwindowfocus 2>/dev/null") == chooser; })) {
      return ::testing::AssertionFailure() << "the chooser did not take the keyboard";
    }
    switch (kind) {
      case Chooser::Folder:
        if (auto r = key("alt+Home"); !r) return r;
        if (auto r = key("ctrl+l"); !r) return r;
        break;
      case Chooser::Open:
        if (auto r = key("ctrl+l"); !r) return r;
        break;
      case Chooser::Save:
        if (auto r = key("ctrl+a"); !r) return r;
        break;
    }
    if (auto r = type(path.string()); !r) return r;
    // The folder and open choosers complete a typed name inline, selecting
    // what they add ("/" after a folder, which would take the chooser into
    // it): Delete takes that off again. GTK adds it right after the last
    // letter, before it reads the next key, or not at all.
    if (kind != Chooser::Save) {
      if (auto r = key("Delete"); !r) return r;
    }
    if (!shot.empty()) capture(chooser, shot);
    // Return takes the path once the chooser has looked the file up (until
    // then its Open button is off and Return does nothing), which on a busy
    // machine takes a while: while the chooser stays, still holding the
    // keyboard, Return is pressed again, at growing intervals.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    auto interval = std::chrono::milliseconds(500);
    auto next_press = std::chrono::steady_clock::now();
    while (!chooser_window().empty()) {
      const auto now = std::chrono::steady_clock::now();
      const std::string focus = capture_output("xdotool getwindowfocus 2>/dev/null");
      if (now >= deadline) {
        screenshot_screen("chooser-stayed");
        return ::testing::AssertionFailure()
               << "the chooser stayed open " << kPatience.count() << " s after Return (window "
               << chooser_window() << ", focus on " << focus << ", \""
               << capture_output("xdotool getwindowname " + focus + " 2>/dev/null") << "\")";
      }
      if (now >= next_press && focus != chooser) {
        // A user whose chooser lost the keyboard clicks it again; Return
        // waits until it holds the keyboard, so that it never lands on the
        // program's window once the chooser has gone.
        run_program({"xdotool", "windowfocus", chooser});
      } else if (now >= next_press) {
        if (auto r = key("Return"); !r) return r;
        next_press = now + interval;
        interval *= 2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Back to the program's window, as a window manager would on closing.
    run_program({"xdotool", "windowfocus", wid_});
    return ::testing::AssertionSuccess();
  }

  // A screenshot of the window as `name`.png in QC_SCREENSHOT_DIR, when set.
  void screenshot(const std::string& name) {
    if (screenshot_dir().empty()) return;
    park_pointer();
    (void)settled_items();
    capture(wid_, name);
  }

  // The same with the pointer left where it rests, so that the hover text it
  // shows is in the picture.
  void screenshot_hovering(const std::string& name) {
    if (screenshot_dir().empty()) return;
    (void)settled_items();
    capture(wid_, name);
  }

  // The whole screen (the program's window and any chooser over it), as
  // `name`.png in QC_SCREENSHOT_DIR, when set.
  void screenshot_screen(const std::string& name) { capture("root", name); }

  const std::string& theme() const { return theme_; }
  Palette palette() const { return resolve_theme(builtin_themes(), theme_); }

 private:
  template <class Done>
  static bool wait(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  static std::string screenshot_dir() {
    const char* out = std::getenv("QC_SCREENSHOT_DIR");
    return out == nullptr ? std::string() : std::string(out);
  }
  static void capture(const std::string& window, const std::string& name) {
    const std::string out = screenshot_dir();
    if (out.empty()) return;
    fs::create_directories(out);
    run_program({"import", "-window", window, (fs::path(out) / (name + ".png")).string()});
  }

  // A visible window of the program other than its own, big enough to be a
  // chooser (GTK keeps a 1×1 one of its own); empty when there is none.
  std::string chooser_window() const {
    std::istringstream ids(capture_output("xdotool search --onlyvisible --pid " +
                                          std::to_string(pid_) + " 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
      if (id.empty() || id == wid_) continue;
      const std::string shape = capture_output("xdotool getwindowgeometry --shell " + id);
      const auto width = shape.find("WIDTH=");
      if (width != std::string::npos && std::stoi(shape.substr(width + 6)) >= 200) return id;
    }
    return {};
  }

  fs::path dir_;
  pid_t pid_ = -1;
  std::string wid_;
  std::string theme_;
};

}  // namespace kestrove::gui::testing
