// Presses and dialogs in the real program, on an X server and a keyring of
// the test's own, driven with xdotool and watched through the program's item
// log, and judged by the files on disk afterwards:
// - two clicks 120 ms apart on "Sign this take" sign one take;
// - a rename dialog opened while a deletion runs (held by the session's
//   ledger lock, which the test holds as another program would) closes when
//   the deletion takes the page away, and the next session opened is not
//   renamed;
// - a take of one session, held the same way while another session is
//   opened, keeps that session's "Sign this take" disabled with a hover text
//   naming the first, and its outcome stays on the banner through the other
//   session's own check.
// With QC_SCREENSHOT_DIR set, the steps are also written there as PNG files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/lock_file.h"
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
    if (auto r = click_session_row(folder); !r) return r;
    return idle_session_page();
  }
  // Clicks the session's row in the sidebar.
  ::testing::AssertionResult click_session_row(const fs::path& folder) {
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
        return program.click_at(i.center_x(), i.center_y());
      }
    }
    return ::testing::AssertionFailure() << "no sidebar row for " << folder.filename();
  }
  ::testing::AssertionResult idle_session_page() {
    return program.wait_for(
        [](const std::vector<LoggedItem>& items) {
          const auto sign = ProgramDriver::find_any(items, "sign-this-take");
          return sign && sign->enabled && sign->text == "Sign this take";
        },
        "the session page, idle");
  }

  // Takes the session's ledger lock as another program would: the
  // program's jobs that write the session's history wait for it, each for at
  // most kLockTimeout.
  static std::optional<LockFile> hold_ledger(const fs::path& folder) {
    auto lock =
        acquire_lock(load_project_state(folder).value().paths.ledger_file, std::chrono::seconds(1));
    if (!lock.ok()) return std::nullopt;
    return std::move(lock).value();
  }
  // Passes while the lock has been held for less than a job waits for it.
  static ::testing::AssertionResult job_still_waiting(
      std::chrono::steady_clock::time_point held_since) {
    const auto held = std::chrono::steady_clock::now() - held_since;
    if (held < kLockTimeout) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the steps took "
           << std::chrono::duration_cast<std::chrono::milliseconds>(held).count()
           << " ms with the ledger lock held: the job gave up waiting for it after "
           << kLockTimeout.count() << " s";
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
  const ProjectState alpha_state = load_project_state(alpha).value();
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
  // The deletion waits for Alpha's ledger lock until the rename dialog is
  // open. The pointer waits over the pencil (behind the dialog) while Enter
  // starts the deletion; once the dialog has gone, the pencil opens the
  // rename dialog.
  std::optional<LockFile> held = hold_ledger(alpha);
  ASSERT_TRUE(held) << "Alpha's ledger lock was not free";
  ASSERT_EQ(testing::run_program({"xdotool", "mousemove", "--window", program.window(),
                                  std::to_string(static_cast<int>(pencil->center_x())),
                                  std::to_string(static_cast<int>(pencil->center_y()))}),
            0);
  const auto held_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.key("Return"));
  ASSERT_TRUE(program.wait_gone_any("delete-confirm-field"));
  ASSERT_EQ(testing::run_program({"xdotool", "click", "1"}), 0);
  ASSERT_TRUE(program.wait_for_item("label", "Rename this session"))
      << "the rename dialog did not open while the deletion waited";
  program.screenshot("rename-during-deletion");
  ASSERT_TRUE(job_still_waiting(held_since));
  ASSERT_TRUE(fs::exists(alpha_state.paths.store_dir)) << "deleted with its ledger lock held";
  release_lock(std::move(*held));

  // The deletion ends on the list of sessions; the dialog has gone with
  // Alpha's page.
  const auto deleted = testing::eventually([&] { return !fs::exists(alpha_state.paths.store_dir); },
                                           "Alpha's history to be deleted");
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

TEST_F(PressesAndDialogs, AnotherSessionsTakeStaysOnTheBannerThroughThisSessionsCheck) {
  const fs::path alpha = session("Alpha");
  const fs::path beta = session("Beta");
  const auto beta_checked = [&] {
    return load_project_state(beta).value().config.verification_history.last_verified_at;
  };
  ASSERT_TRUE(program.start("tape-room"));
  ASSERT_TRUE(open(alpha));

  // Alpha's take waits for Alpha's ledger lock while Beta is opened.
  std::optional<LockFile> held = hold_ledger(alpha);
  ASSERT_TRUE(held) << "Alpha's ledger lock was not free";
  ASSERT_TRUE(program.click_any("sign-this-take"));
  const auto held_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.wait_for_any("Signing"));
  ASSERT_TRUE(click_session_row(beta));
  const std::string reason =
      "A take of \u201cAlpha\u201d is being signed \u2014 you can sign here once it's done.";
  // Beta's page: its button reads "Sign this take" (Alpha's read "Signing").
  std::optional<LoggedItem> sign;
  ASSERT_TRUE(program.wait_for(
      [&](const std::vector<LoggedItem>& items) {
        sign = ProgramDriver::find_any(items, "sign-this-take");
        return sign && sign->text == "Sign this take";
      },
      "Beta's page"));
  EXPECT_FALSE(sign->enabled);
  EXPECT_EQ(sign->tooltip, reason);
  {
    // The hover text, for the eye.
    testing::run_program({"xdotool", "mousemove", "--window", program.window(),
                          std::to_string(static_cast<int>(sign->center_x())),
                          std::to_string(static_cast<int>(sign->center_y()))});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.screenshot_screen("beta-waits-for-alphas-take");
    program.park_pointer();
  }
  ASSERT_TRUE(job_still_waiting(held_since));
  EXPECT_FALSE(beta_checked().has_value()) << "Beta was checked while Alpha's take ran";
  release_lock(std::move(*held));

  // The take is signed, then Beta's own check runs and finds nothing.
  ASSERT_TRUE(testing::eventually([&] { return ledger_lines(alpha) == 1; }, "Alpha's take"));
  ASSERT_TRUE(testing::eventually([&] { return beta_checked().has_value(); }, "Beta's check"));
  ASSERT_TRUE(idle_session_page());
  const std::vector<LoggedItem> items = program.settled_items();
  program.screenshot("beta-after-its-check");
  const auto banner = ProgramDriver::find(items, "label", "Alpha: Saved 1 file(s).");
  EXPECT_TRUE(banner) << "Alpha's outcome left Beta's banner";
  if (banner) {
    EXPECT_EQ(banner->color, testing::log_color(program.palette().accent));
  }
  EXPECT_FALSE(ProgramDriver::find_any(items, "History looks good \u2014 0 save(s) verified."))
      << "Beta's clean check took the banner's place";
  ASSERT_TRUE(program.close_window());
  EXPECT_EQ(ledger_lines(alpha), 1u);
  EXPECT_EQ(ledger_lines(beta), 0u);
}

}  // namespace
}  // namespace kestrove::gui
