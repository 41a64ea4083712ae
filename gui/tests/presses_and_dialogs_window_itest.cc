// Presses and dialogs in the real program, on an X server and a keyring of
// the test's own, driven with xdotool and watched through the program's item
// log, and judged by the files on disk afterwards:
// - two clicks 120 ms apart on "Sign this take" sign one take;
// - a rename dialog opened while a slow deletion runs (a session holding
//   many saved copies) closes when the deletion takes the page away, and
//   the next session opened is not renamed.
// With QC_SCREENSHOT_DIR set, the steps are also written there as PNG files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/project_init.h"
#include "core/project_state.h"
#include "core/registry.h"
#include "core/store_paths.h"
#include "jobs/checkpoint_job.h"
#include "program_driver.h"
#include "views/session/session_header.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;
namespace fs = std::filesystem;

class PressesAndDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY, OWN_KEYRING)";
    }
    // The test makes its sessions in the program's store, their keys in the
    // test's keyring.
    ::setenv("KESTROVE_HOME", program.store().c_str(), 1);
  }

  // A registered session holding one project file, credited to "Ada".
  fs::path session(const std::string& name) {
    const fs::path folder = program.dir() / name;
    fs::create_directories(folder);
    std::ofstream(folder / "Song.rpp") << "<REAPER_PROJECT>\n";
    // Saved a while ago, as a session's files are when a take is signed: the
    // take reads them at once.
    fs::last_write_time(folder / "Song.rpp",
                        fs::last_write_time(folder / "Song.rpp") - std::chrono::minutes(1));
    std::ostringstream warnings;
    InitOptions options;
    options.warnings = &warnings;
    auto made = init_project(folder, "Ada", name, false, options);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().display());
    return folder;
  }

  // Opens a session from the sidebar and waits until its page is idle.
  ::testing::AssertionResult open(const fs::path& folder) {
    const auto row = program.wait_for(
        [&](const std::vector<LoggedItem>& items) {
          for (const LoggedItem& i : items) {
            if (i.kind == "row" && i.id == "session-row" && i.text == folder.string()) return true;
          }
          return false;
        },
        "the session " + folder.filename().string() + " in the sidebar");
    if (!row) return row;
    for (const LoggedItem& i : program.settled_items()) {
      if (i.kind == "row" && i.id == "session-row" && i.text == folder.string() && i.min_x < 236) {
        if (auto r = program.click_at(i.center_x(), i.center_y()); !r) return r;
        break;
      }
    }
    return idle_session_page();
  }
  ::testing::AssertionResult idle_session_page() {
    return program.wait_for(
        [](const std::vector<LoggedItem>& items) {
          const auto sign = ProgramDriver::find_any(items, "sign-this-take");
          return sign && sign->enabled && sign->text == "Sign this take";
        },
        "the session page, idle");
  }

  static std::size_t ledger_lines(const fs::path& folder) {
    const ProjectState state = load_project_state(folder).value();
    std::ifstream in(state.paths.ledger_file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
  }

  ProgramDriver program;
};

TEST_F(PressesAndDialogs, TwoQuickClicksOnSignThisTakeSignOneTake) {
  const fs::path folder = session("Night Drive");
  // One take signed before, as the program signs one: the page keeps its
  // layout as the next one comes.
  {
    auto [sender, receiver] = make_job_channel();
    CheckpointRequest request;
    request.folder = folder;
    run_checkpoint_job(std::move(sender), std::move(request));
    const auto first = receiver.try_receive();
    ASSERT_TRUE(first && !first->error()) << "the first take was not signed";
  }
  ASSERT_TRUE(program.start("tape-room"));
  ASSERT_TRUE(open(folder));
  const auto sign = program.find_any(program.settled_items(), "sign-this-take");
  ASSERT_TRUE(sign);
  ASSERT_EQ(testing::run_program({"xdotool", "mousemove", "--window", program.window(),
                                  std::to_string(static_cast<int>(sign->center_x())),
                                  std::to_string(static_cast<int>(sign->center_y()))}),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Two clicks 120 ms apart: a double-click, as a hurried user makes it.
  ASSERT_EQ(testing::run_program({"xdotool", "click", "--repeat", "2", "--delay", "120", "1"}), 0);
  ASSERT_TRUE(program.wait_for_any("Take 2 signed"));
  ASSERT_TRUE(idle_session_page());
  // Long enough for a second take, had one started, to show.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(idle_session_page());
  program.screenshot("one-take-after-two-clicks");
  EXPECT_FALSE(program.find_any(program.settled_items(), "Take 3 signed"));
  ASSERT_TRUE(program.close_window());
  EXPECT_EQ(ledger_lines(folder), 2u) << "two clicks signed more than one take";
}

TEST_F(PressesAndDialogs, ARenameOpenedDuringASlowDeletionDoesNotRenameTheNextSession) {
  const fs::path alpha = session("Alpha");
  const fs::path beta = session("Beta");
  // Many saved copies make deleting Alpha's history take a while.
  const ProjectState alpha_state = load_project_state(alpha).value();
  const fs::path objects = alpha_state.paths.store_dir / "objects";
  fs::create_directories(objects);
  for (unsigned i = 0; i < 40000; ++i) {
    char name[65];
    std::snprintf(name, sizeof name, "%064x", i);
    std::ofstream(objects / name) << 'x';
  }
  ASSERT_TRUE(program.start("tape-room"));
  ASSERT_TRUE(open(alpha));

  // The pencil's place, while nothing covers it.
  const auto pencil = program.find_any(program.settled_items(), "rename-session");
  ASSERT_TRUE(pencil);
  ASSERT_TRUE(program.click_any(kStopTracking));
  ASSERT_TRUE(program.wait_for_any("delete-confirm-field"));
  ASSERT_TRUE(program.click_any("delete-confirm-field"));
  ASSERT_TRUE(program.type("DELETE"));
  ASSERT_TRUE(program.wait_enabled("Delete the history"));
  // The pointer waits over the pencil (behind the dialog) while Enter starts
  // the deletion; as soon as the dialog has gone, the pencil opens the rename
  // dialog, the deletion still running.
  ASSERT_EQ(testing::run_program({"xdotool", "mousemove", "--window", program.window(),
                                  std::to_string(static_cast<int>(pencil->center_x())),
                                  std::to_string(static_cast<int>(pencil->center_y()))}),
            0);
  ASSERT_TRUE(program.key("Return"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(testing::run_program({"xdotool", "click", "1"}), 0);
  ASSERT_TRUE(program.wait_for_item("label", "Rename this session"))
      << "the rename dialog did not open while the deletion ran";
  program.screenshot("rename-during-deletion");

  // The deletion ends on the list of sessions; the dialog has gone with
  // Alpha's page. Deleting that many files takes minutes on a disk busy with
  // other work.
  const auto deleted =
      testing::eventually([&] { return !fs::exists(alpha_state.paths.store_dir); },
                          "Alpha's history to be deleted", std::chrono::seconds(300));
  if (!deleted) {
    program.screenshot("deletion-not-done");
    for (const LoggedItem& i : program.items()) {
      if (i.kind == "card") ADD_FAILURE() << "the page shows: " << i.text;
    }
  }
  ASSERT_TRUE(deleted);
  ASSERT_TRUE(program.wait_until_gone("label", "Rename this session"));
  ASSERT_TRUE(open(beta));
  program.screenshot("beta-after-deletion");
  const bool shown =
      program.find(program.settled_items(), "label", "Rename this session").has_value();
  EXPECT_FALSE(shown) << "Alpha's rename dialog shows over Beta";
  if (shown) {
    // What a user would do next: Save, which renames Beta.
    ASSERT_TRUE(program.click("button", "Save"));
    ASSERT_TRUE(idle_session_page());
  }
  ASSERT_TRUE(program.close_window());

  EXPECT_EQ(load_project_state(beta).value().manifest.title, std::optional<std::string>("Beta"));
  const Registry registry = load_registry(program.store() / "registry.json").value();
  ASSERT_EQ(registry.projects.size(), 1u);
  EXPECT_EQ(registry.projects[0].project_path, beta.string());
  EXPECT_EQ(registry.projects[0].title, std::optional<std::string>("Beta"));
}

}  // namespace
}  // namespace kestrove::gui
