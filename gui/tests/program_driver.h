#pragma once
// The real program on the test's own X server, driven with xdotool and
// watched through its item log (QC_TEST_ITEM_LOG): each step waits until the
// log shows what the step should lead to. Its store, settings folder and the
// folder picker's scripted answers (QC_FILE_DIALOG_ANSWERS) live in a
// temporary folder of the test.
//
// With QC_SCREENSHOT_DIR set, screenshot() writes PNG files there to be
// looked at.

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

#include "theme/palette.h"
#include "theme/themes_file.h"

extern char** environ;

namespace kestrove::gui::testing {

namespace fs = std::filesystem;

// One line of the program's item log.
struct LoggedItem {
  std::string kind;
  std::string id;
  std::string text;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool enabled = true;
  bool visible = true;
  std::string color;  // rrggbbaa
  std::string tooltip;

  float center_x() const { return (min_x + max_x) / 2; }
  float center_y() const { return (min_y + max_y) / 2; }
};

inline std::string unescape_log_text(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline std::vector<LoggedItem> parse_item_log(const std::string& text) {
  std::vector<LoggedItem> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() != 11) continue;
    LoggedItem item;
    item.kind = unescape_log_text(f[0]);
    item.id = unescape_log_text(f[1]);
    item.text = unescape_log_text(f[2]);
    item.min_x = std::stof(f[3]);
    item.min_y = std::stof(f[4]);
    item.max_x = std::stof(f[5]);
    item.max_y = std::stof(f[6]);
    item.enabled = f[7] == "1";
    item.visible = f[8] == "1";
    item.color = f[9];
    item.tooltip = unescape_log_text(f[10]);
    out.push_back(std::move(item));
  }
  return out;
}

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

  // Starts the program in `theme`, with `commands` posted at start.
  ::testing::AssertionResult start(const std::string& theme, const std::string& commands = {}) {
    theme_ = theme;
    std::ofstream(dir_ / "config" / "kestrove-gui" / "config.json")
        << "{\"theme_id\": \"" << theme << "\"}";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      bool ours = false;
      for (const char* name : {"XDG_CONFIG_HOME=", "KESTROVE_HOME=", "QC_FILE_DIALOG_ANSWERS=",
                               "QC_TEST_ITEM_LOG=", "QC_TEST_COMMANDS="}) {
        if (kv.rfind(name, 0) == 0) ours = true;
      }
      if (!ours) env_text.push_back(kv);
    }
    env_text.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env_text.push_back("KESTROVE_HOME=" + store().string());
    env_text.push_back("QC_FILE_DIALOG_ANSWERS=" + answers_file().string());
    env_text.push_back("QC_TEST_ITEM_LOG=" + log_file().string());
    if (!commands.empty()) env_text.push_back("QC_TEST_COMMANDS=" + commands);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = QC_QUILLCAST_PATH;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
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

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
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

  // The folder picker's next answer.
  void answer_picker(const fs::path& chosen) {
    std::ofstream(answers_file(), std::ios::app) << chosen.string() << "\n";
  }

  // A screenshot of the window as `name`.png in QC_SCREENSHOT_DIR, when set.
  void screenshot(const std::string& name) {
    const char* out = std::getenv("QC_SCREENSHOT_DIR");
    if (out == nullptr || *out == '\0') return;
    park_pointer();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fs::create_directories(out);
    run_program({"import", "-window", wid_, (fs::path(out) / (name + ".png")).string()});
  }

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

  fs::path dir_;
  pid_t pid_ = -1;
  std::string wid_;
  std::string theme_;
};

}  // namespace kestrove::gui::testing
