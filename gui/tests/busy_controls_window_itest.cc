// The session page while a long take runs, in the real program on an X
// server, bus and keyring of the test's own, driven with xdotool and watched
// through its item log. The session's history holds a take of 20,000 files;
// the new take waits on thirty bounces still being written, so it runs for
// minutes. Meanwhile the header's buttons stay where they were, disabled,
// naming the running take on hover, as do the key buttons; and the storage
// report, asked for while the take runs, shows within seconds, while the
// ledger on disk still ends where it did.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/project_init.h"
#include "core/project_state.h"
#include "program_driver.h"
#include "session_world.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;
namespace fs = std::filesystem;

constexpr int kCoveredFiles = 20000;
// Each bounce dated in the future is watched for 5 s before the take goes
// on, so the take runs for 150 s at least.
constexpr int kBouncesBeingWritten = 30;

const std::string kTakeRunning =
    "Available again once \u201cSigning this take\u2026\u201d is done.";

class BusyControlsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY, OWN_KEYRING)";
    }
    ::setenv("KESTROVE_HOME", program.store().c_str(), 1);
    folder = program.dir() / "Album";
    testing::put_file(folder / "Album.rpp", "<REAPER_PROJECT>");
    fs::last_write_time(folder / "Album.rpp",
                        fs::last_write_time(folder / "Album.rpp") - std::chrono::hours(1));
    std::ostringstream warnings;
    InitOptions options;
    options.warnings = &warnings;
    auto made = init_project(folder, "Ada", std::string("Album"), false, options);
    ASSERT_TRUE(made.ok()) << made.error().display();
    testing::Step take{EventType::SessionSave, "Every bounce of the album", {}, false};
    for (int i = 0; i < kCoveredFiles; ++i) {
      take.files.push_back({"Bounces/take-" + std::to_string(100000 + i) + ".wav", 1u << 20});
    }
    testing::sign_steps(folder, {take});
    fs::create_directories(folder / "Bounces");
    for (int i = 0; i < kBouncesBeingWritten; ++i) {
      const fs::path bounce = folder / "Bounces" / ("mix-" + std::to_string(i) + ".wav");
      testing::put_file(bounce, "RIFF" + std::to_string(i));
      fs::last_write_time(bounce, fs::file_time_type::clock::now() + std::chrono::hours(1));
    }
    contributor = load_project_state(folder).value().manifest.contributors.at(0).contributor_id;
  }

  std::size_t ledger_entries() const {
    auto s = load_project_state(folder);
    return s.ok() ? s.value().ledger.entries.size() : 0;
  }

  // Scrolls the session page with the pointer on its empty left margin, so
  // that it rests on no history row, until the item lies inside the window.
  ::testing::AssertionResult reveal(const std::string& id_or_text) {
    for (int turn = 0; turn < 40; ++turn) {
      const auto i = program.find_any(program.settled_items(), id_or_text);
      if (!i) return ::testing::AssertionFailure() << "no item \"" << id_or_text << "\"";
      if (i->max_y < 740) return ::testing::AssertionSuccess();
      if (auto r = program.scroll_down(248, 500, 3); !r) return r;
    }
    return ::testing::AssertionFailure() << "\"" << id_or_text << "\" stayed out of view";
  }

  ProgramDriver program;
  fs::path folder;
  std::string contributor;
};

TEST_F(BusyControlsWindow, ALongTakeKeepsTheHeaderInPlaceAndTheStorageReportComesAtOnce) {
  ASSERT_TRUE(program.start("tape-room"));
  ASSERT_TRUE(program.wait_for_any("Album"));
  ASSERT_TRUE(program.click("label", "Album"));
  // The page is idle once the check of its history is done.
  ASSERT_TRUE(program.wait_enabled("STOP TRACKING"));
  const std::vector<LoggedItem> idle = program.settled_items();
  const auto stop = ProgramDriver::find(idle, "button", "STOP TRACKING");
  const auto evidence = ProgramDriver::find(idle, "button", "Evidence pack");
  ASSERT_TRUE(stop && evidence);
  ASSERT_TRUE(evidence->enabled);
  const std::size_t entries_before = ledger_entries();
  ASSERT_EQ(entries_before, 1u);

  ASSERT_TRUE(program.click("button", "Sign this take"));
  ASSERT_TRUE(program.wait_for_any("Include this audio too?"));
  const std::string confirm =
      "Sign this take + " + std::to_string(kBouncesBeingWritten) + " audio files";
  ASSERT_TRUE(program.wait_enabled(confirm));
  ASSERT_TRUE(program.click("button", confirm));
  ASSERT_TRUE(program.wait_for_item("label", "Signing this take\u2026"));

  // The header's buttons are where they were, disabled, saying why.
  const std::vector<LoggedItem> busy = program.settled_items();
  for (const auto& was : {*stop, *evidence}) {
    SCOPED_TRACE(was.text);
    const auto now = ProgramDriver::find(busy, "button", was.text);
    if (!now) {
      ADD_FAILURE() << "gone while the take runs";
      continue;
    }
    EXPECT_FALSE(now->enabled);
    EXPECT_EQ(now->min_x, was.min_x);
    EXPECT_EQ(now->max_x, was.max_x);
    EXPECT_EQ(now->min_y, was.min_y);
    EXPECT_EQ(now->tooltip, kTakeRunning);
  }

  // So are the key buttons; the storage button alone can act.
  ASSERT_TRUE(reveal("Storage & retention"));
  const std::vector<LoggedItem> section = program.settled_items();
  for (const std::string text : {"New machine", "I lost my key", "Back up my key"}) {
    SCOPED_TRACE(text);
    const auto b = ProgramDriver::find(section, "button", text);
    if (!b) {
      ADD_FAILURE() << "not drawn";
      continue;
    }
    EXPECT_FALSE(b->enabled);
    EXPECT_EQ(b->tooltip, kTakeRunning);
  }
  const auto storage = ProgramDriver::find(section, "button", "Storage & retention");
  ASSERT_TRUE(storage.has_value());
  EXPECT_TRUE(storage->enabled) << "the storage report can't be asked for while the take runs";

  ASSERT_TRUE(program.click("button", "Storage & retention"));
  ASSERT_TRUE(program.wait_for(
      [](const std::vector<LoggedItem>& items) {
        for (const LoggedItem& i : items) {
          if (i.kind == "label" && i.text.rfind("Currently stored: ", 0) == 0) return true;
        }
        return false;
      },
      "the storage report while the take runs"));
  program.screenshot("busy-take-storage-report");
  // The take is still running: its notice shows and its entry is not on disk.
  const std::vector<LoggedItem> report = program.items();
  EXPECT_TRUE(ProgramDriver::find(report, "label", "Signing this take\u2026").has_value());
  EXPECT_EQ(ledger_entries(), entries_before);
  // The form can't be saved before the take is done.
  const auto save = ProgramDriver::find(report, "button", "Save changes");
  ASSERT_TRUE(save.has_value());
  EXPECT_FALSE(save->enabled);
}

}  // namespace
}  // namespace kestrove::gui
