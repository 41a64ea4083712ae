// Signing a take in the real program: its own X server and a private
// keyring, a session made by the test, and only mouse and keyboard events
// sent with xdotool. The session is opened from the sidebar, a description
// typed, "Sign this take" pressed, one of two changed audio files left ticked
// in the include-this-audio dialog, and the take signed; "Take 1" then heads
// the history. Afterwards the ledger on disk is checked with openssl alone.
//
// Where the widgets are comes from the item log the program writes when
// QC_TEST_ITEM_LOG names a file (one line per item of the last frame).

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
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

#include "core/hash.h"
#include "core/key_store.h"
#include "core/project_state.h"
#include "item_log_reader.h"
#include "session_world.h"
#include "window_tools.h"

extern char** environ;

namespace kestrove::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::put_file;
using testing::SessionWorld;

// Far more than an idle machine needs; enough for one loaded by a full
// parallel test run.
constexpr std::chrono::seconds kPatience{60};

using Item = testing::LoggedItem;

std::vector<Item> read_items(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return testing::parse_item_log(text.str());
}

class SignTakeInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY OWN_KEYRING)";
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  void start(const fs::path& dir) {
    log_ = dir / "items.log";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (kv.rfind("XDG_CONFIG_HOME=", 0) == 0 || kv.rfind("QC_TEST_ITEM_LOG=", 0) == 0) continue;
      env_text.push_back(kv);  // KESTROVE_HOME is the world's
    }
    env_text.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    env_text.push_back("QC_TEST_ITEM_LOG=" + log_.string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = QC_QUILLCAST_PATH;
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    ASSERT_TRUE(wait_until(
        [&] {
          wid_ = testing::capture_output("xdotool search --all --onlyvisible --pid " +
                                         std::to_string(pid_) +
                                         " --name '^Quillcast$' 2>/dev/null | head -n1");
          return !wid_.empty();
        },
        "the program's window"));
  }

  bool wait_until(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "waited " << kPatience.count() << " s for " << what;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  // The first item of the last frame that `match` accepts, once there is one.
  std::optional<Item> wait_for(const std::function<bool(const Item&)>& match,
                               const std::string& what) {
    std::optional<Item> found;
    wait_until(
        [&] {
          for (const Item& it : read_items(log_)) {
            if (match(it)) {
              found = it;
              return true;
            }
          }
          // Input wakes the program; a mouse move on the window makes it draw.
          return false;
        },
        what);
    return found;
  }

  void click(const Item& it) {
    const int x = static_cast<int>((it.min_x + it.max_x) / 2);
    const int y = static_cast<int>((it.min_y + it.max_y) / 2);
    testing::capture_output("xdotool mousemove --window " + wid_ + " " + std::to_string(x) + " " +
                            std::to_string(y));
    std::this_thread::sleep_for(100ms);
    testing::capture_output("xdotool click --window " + wid_ + " 1");
    std::this_thread::sleep_for(100ms);
    // Away again, so that no hover text covers what comes next.
    testing::capture_output("xdotool mousemove --window " + wid_ + " 1070 740");
  }

  void screenshot(const std::string& name) {
    const char* dir = std::getenv("QC_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    fs::create_directories(dir);
    std::system(("import -window " + wid_ + " '" + (fs::path(dir) / (name + ".png")).string() +
                 "' 2>/dev/null")
                    .c_str());
  }

  // Asks the window to close as a window manager does; the exit status.
  int close_window() {
    if (!testing::request_window_close(wid_)) return -1;
    int status = -1;
    wait_until(
        [&] {
          int s = 0;
          if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
          status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          pid_ = -1;
          return true;
        },
        "the program to exit");
    return status;
  }

  pid_t pid_ = -1;
  std::string wid_;
  fs::path log_;
};

TEST_F(SignTakeInTheProgram, ATakeWithOneTickedAudioFileHeadsTheHistoryAndVerifies) {
  SessionWorld world(/*in_memory_keys=*/false);
  const fs::path folder = world.session("Night Drive", std::string("Night Drive"));
  const ProjectState made = world.load(folder);
  struct Cleanup {
    std::string id;
    ~Cleanup() { (void)delete_private_key(id); }
  } cleanup{made.manifest.contributors.at(0).contributor_id};
  put_file(folder / "Bounces" / "mix.wav", "RIFF mix");
  put_file(folder / "Bounces" / "vox.wav", "RIFF vox");

  ASSERT_NO_FATAL_FAILURE(start(world.dir()));
  // The program writes the log from its first frame on, once it has the hook.
  const auto first_frame = std::chrono::steady_clock::now() + 15s;
  while (!fs::exists(log_) && std::chrono::steady_clock::now() < first_frame) {
    std::this_thread::sleep_for(50ms);
  }
  if (!fs::exists(log_)) {
    GTEST_SKIP() << "the program wrote no item log within 15 s of showing its window: this build "
                    "has no QC_TEST_ITEM_LOG hook";
  }
  const auto row =
      wait_for([&](const Item& it) { return it.id == "session-row" && it.text == folder.string(); },
               "the session in the sidebar");
  ASSERT_TRUE(row);
  click(*row);
  // Loaded, its key found and its history checked: the panel takes input.
  auto sign = wait_for(
      [](const Item& it) {
        return it.id == "sign-this-take" && it.text == "Sign this take" && it.enabled;
      },
      "the session page, idle");
  ASSERT_TRUE(sign);
  screenshot("e2e-1-session");

  const auto field =
      wait_for([](const Item& it) { return it.id == "take-description"; }, "the description field");
  ASSERT_TRUE(field);
  click(*field);
  testing::capture_output("xdotool type --window " + wid_ + " --delay 20 'First take, rough mix'");
  std::this_thread::sleep_for(200ms);
  click(*sign);

  const auto both = wait_for(
      [](const Item& it) {
        return it.kind == "button" && it.text == "Sign this take + 2 audio files";
      },
      "the include-this-audio dialog with both files ticked");
  ASSERT_TRUE(both);
  screenshot("e2e-2-audio-dialog");
  // The second box (Bounces/vox.wav) is unticked; mix.wav stays.
  std::vector<Item> boxes;
  for (const Item& it : read_items(log_)) {
    if (it.id == "audio-file") boxes.push_back(it);
  }
  ASSERT_EQ(boxes.size(), 2u);
  click(boxes[1]);
  const auto one = wait_for(
      [](const Item& it) {
        return it.kind == "button" && it.text == "Sign this take + 1 audio file";
      },
      "the button to count one file");
  ASSERT_TRUE(one);
  click(*one);

  ASSERT_TRUE(
      wait_for([](const Item& it) { return it.id == "history-row" && it.text == "Take 1 signed"; },
               "\"Take 1 signed\" in the history"));
  const auto rows = [&] {
    std::vector<std::string> out;
    for (const Item& it : read_items(log_)) {
      if (it.id == "history-row") out.push_back(it.text);
    }
    return out;
  }();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Take 1 signed");
  screenshot("e2e-3-take-1");
  EXPECT_EQ(close_window(), 0);

  const ProjectState after = world.load(folder);
  ASSERT_EQ(after.ledger.entries.size(), 1u);
  const LedgerEntry& take = after.ledger.entries[0];
  EXPECT_EQ(take.notes, "First take, rough mix");
  std::vector<std::string> captured;
  for (const ContentReference& r : take.content_refs) captured.push_back(r.storage.local_path);
  EXPECT_EQ(captured, (std::vector<std::string>{"Song.rpp", "Bounces/mix.wav"}));
  const std::string check = testing::capture_output(
      "bash '" QC_OPENSSL_VERIFY_SCRIPT "' '" + after.paths.ledger_file.string() + "' '" +
      after.paths.manifest_file.string() + "' 2>&1; echo \"exit $?\"");
  EXPECT_NE(check.find("1 entries verified with openssl"), std::string::npos) << check;
  EXPECT_NE(check.find("exit 0"), std::string::npos) << check;
}

// A take of a big file that the program does not live to finish, because it
// is killed or its window is closed during the copy, leaves no unfinished
// copy in the store; copies left unfinished by an earlier program are removed
// by the next take. Checked on disk.
TEST_F(SignTakeInTheProgram, ATakeCutOffByTheProgramEndingLeavesNoUnfinishedCopy) {
  SessionWorld world(/*in_memory_keys=*/false);
  const fs::path folder = world.session("Long Take", std::string("Long Take"),
                                        /*store_blobs=*/true);
  const ProjectState made = world.load(folder);
  struct Cleanup {
    std::string id;
    ~Cleanup() { (void)delete_private_key(id); }
  } cleanup{made.manifest.contributors.at(0).contributor_id};
  const fs::path objects = made.paths.objects_dir;
  const fs::path project = folder / "Song.rpp";
  // Big enough that its copy takes a while; sparse but for its first bytes,
  // so quickly made, and other bytes each time.
  const auto big_project = [&](const std::string& head) {
    put_file(project, head);
    fs::resize_file(project, 256 << 20);
  };
  const auto unfinished = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(objects)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".tmp-")) names.push_back(name);
    }
    return names;
  };
  // Whether the program has a file open in the objects folder: a copy under
  // way.
  const auto copying = [&] {
    std::error_code ec;
    const std::string inside = objects.string() + "/";
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(e.path(), link_ec).string().starts_with(inside)) return true;
    }
    return false;
  };
  const auto start_on_session = [&] {
    fs::remove(world.dir() / "items.log");  // the last run's
    ASSERT_NO_FATAL_FAILURE(start(world.dir()));
    const auto row = wait_for(
        [&](const Item& it) { return it.id == "session-row" && it.text == folder.string(); },
        "the session in the sidebar");
    ASSERT_TRUE(row);
    click(*row);
  };
  const auto sign = [&] {
    const auto button = wait_for(
        [](const Item& it) {
          return it.id == "sign-this-take" && it.text == "Sign this take" && it.enabled;
        },
        "the session page, idle");
    ASSERT_TRUE(button);
    click(*button);
  };
  // Signs, and returns once the take's copy is under way.
  const auto sign_until_copying = [&] {
    ASSERT_NO_FATAL_FAILURE(sign());
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!copying()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "waited " << kPatience.count() << " s for the take's copy to be under way";
      std::this_thread::sleep_for(2ms);
    }
  };
  fs::create_directories(objects);

  // Killed during the copy.
  big_project("first take");
  ASSERT_NO_FATAL_FAILURE(start_on_session());
  ASSERT_NO_FATAL_FAILURE(sign_until_copying());
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  EXPECT_EQ(unfinished(), std::vector<std::string>{}) << "left by the killed program";
  EXPECT_TRUE(world.load(folder).ledger.entries.empty());

  // Its window closed during the copy: the take ends with the program, or
  // the program ends without it.
  big_project("second take");
  ASSERT_NO_FATAL_FAILURE(start_on_session());
  ASSERT_NO_FATAL_FAILURE(sign_until_copying());
  EXPECT_EQ(close_window(), 0);
  EXPECT_EQ(unfinished(), std::vector<std::string>{}) << "left by the closed program";

  // Copies left unfinished by an earlier program go with the next take.
  for (const char* id :
       {"0f0e0d0c-0000-4000-8000-000000000001", "0f0e0d0c-0000-4000-8000-000000000002"}) {
    put_file(objects / (std::string(".tmp-") + id), std::string(1 << 20, 'x'));
  }
  big_project("third take");
  const std::size_t before = world.load(folder).ledger.entries.size();
  const std::string heading = "Take " + std::to_string(before + 1) + " signed";
  ASSERT_NO_FATAL_FAILURE(start_on_session());
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(wait_for([&](const Item& it) { return it.id == "history-row" && it.text == heading; },
                       "\"" + heading + "\" in the history"));
  EXPECT_EQ(close_window(), 0);
  EXPECT_EQ(unfinished(), std::vector<std::string>{});
  const ProjectState after = world.load(folder);
  ASSERT_EQ(after.ledger.entries.size(), before + 1);
  const ContentReference& ref = after.ledger.entries.back().content_refs.at(0);
  EXPECT_EQ(ref.sha256_hash, hash_file(project).value().sha256);
  EXPECT_EQ(fs::file_size(objects / ref.sha256_hash), fs::file_size(project));
}

}  // namespace
}  // namespace kestrove::gui
