// GTK's file choosers on an X server of the test's own, answered the way a
// user does: xdotool focuses the chooser, opens the location field (ctrl+L),
// types a path and presses Return.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "own_x_server.h"
#include "platform/file_dialogs.h"
#include "test_support.h"

namespace kestrove {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_text;

std::string run_capture(const std::string& command) {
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

// Single quotes for the shell around a path the test made.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The visible windows of this process.
int visible_windows() {
  const std::string ids = run_capture("xdotool search --onlyvisible --pid " +
                                      std::to_string(getpid()) + " 2>/dev/null");
  if (ids.empty()) return 0;
  int n = 1;
  for (char c : ids) n += c == '\n';
  return n;
}

// Polls `done` every 50 ms for up to `limit`.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class GtkFileDialogsTest : public ::testing::Test {
 protected:
  // One X server for the test program: GTK keeps its first display until the
  // process ends.
  static void SetUpTestSuite() {
    // No accessibility bus and no settings daemon: the test starts only what
    // it needs.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    x_ = new testing::OwnXServer();
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(x_->ok()) << x_->error();
    // Should the answers go astray, the chooser is closed after 60 s rather
    // than holding the test.
    g_timeout_add_seconds(
        60,
        [](gpointer) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w != nullptr; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
          g_list_free(windows);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  // Runs `dialog` on this thread while `answer` drives it from another.
  FileDialogResult answered(const std::function<FileDialogResult()>& dialog,
                            const std::function<void()>& answer) {
    std::thread driver(answer);
    FileDialogResult r = dialog();
    driver.join();
    return r;
  }

  // The chooser titled `title`, focused for the keyboard; empty when it did
  // not appear within 20 s.
  static std::string focus_window(const std::string& title) {
    std::string wid;
    wait_for(
        [&] {
          wid = run_capture("xdotool search --onlyvisible --name " + quoted("^" + title + "$") +
                            " 2>/dev/null | head -n1");
          return !wid.empty();
        },
        20s);
    if (!wid.empty()) {
      run_capture("xdotool windowfocus " + wid + " 2>/dev/null");
      std::this_thread::sleep_for(300ms);
    }
    return wid;
  }

  static void keys(const std::string& keys) { run_capture("xdotool key --delay 60 " + keys); }
  static void type(const std::string& text) {
    run_capture("xdotool type --delay 30 " + quoted(text));
  }

  static testing::OwnXServer* x_;
  TempDir dir_;
  std::unique_ptr<FileDialogs> gtk_ = make_gtk_file_dialogs();
};

testing::OwnXServer* GtkFileDialogsTest::x_ = nullptr;

TEST_F(GtkFileDialogsTest, OpenReturnsTheTypedPathAndNothingOnCancel) {
  const fs::path backup = dir_ / "Mix (final)-key-backup.json";
  write_text(backup, "{}");
  const FileDialogRequest request{
      "Choose a key backup file", dir_.path(), "", {{"Key backup", {"json"}}}};
  bool seen = false;
  auto r = answered([&] { return gtk_->open_file(request); },
                    [&] {
                      seen = !focus_window("Choose a key backup file").empty();
                      if (!seen) return;
                      keys("ctrl+l");
                      type(backup.string());
                      keys("Return");
                    });
  ASSERT_TRUE(seen) << "the chooser did not appear";
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value(), backup);

  r = answered([&] { return gtk_->open_file(request); },
               [&] {
                 seen = !focus_window("Choose a key backup file").empty();
                 if (seen) keys("Escape");
               });
  ASSERT_TRUE(seen) << "the chooser did not appear";
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value(), std::nullopt);
  EXPECT_TRUE(wait_for([] { return visible_windows() == 0; }, 60s)) << "the chooser stayed";
}

TEST_F(GtkFileDialogsTest, SaveAsksBeforeReplacingAnExistingFile) {
  const fs::path existing = dir_ / "demo-song-2-key-backup.json";
  write_text(existing, "old");
  const FileDialogRequest request{
      "Choose where to save your key backup", dir_.path(), "demo-song-2-key-backup.json", {}};
  bool seen = false;
  bool asked = false;
  auto r = answered([&] { return gtk_->save_file(request); },
                    [&] {
                      seen = !focus_window("Choose where to save your key backup").empty();
                      if (!seen) return;
                      // The suggested name is filled in: Return takes it.
                      keys("Return");
                      asked = wait_for([] { return visible_windows() >= 2; }, 10s);
                      std::this_thread::sleep_for(300ms);
                      keys("Return");  // "Replace" is the question's default
                    });
  ASSERT_TRUE(seen) << "the chooser did not appear";
  EXPECT_TRUE(asked) << "no question before replacing the file";
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value(), existing);
  EXPECT_EQ(fs::file_size(existing), 3u);  // choosing writes nothing

  // A new name is taken without a question.
  const fs::path fresh = dir_ / "new-key-backup.json";
  r = answered([&] { return gtk_->save_file(request); },
               [&] {
                 seen = !focus_window("Choose where to save your key backup").empty();
                 if (!seen) return;
                 keys("ctrl+a");
                 type(fresh.string());
                 keys("Return");
               });
  ASSERT_TRUE(seen) << "the chooser did not appear";
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value(), fresh);
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
}  // namespace kestrove
