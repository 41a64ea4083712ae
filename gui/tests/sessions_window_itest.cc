// Starting sessions in the real program, on an X server, bus and keyring of
// the test's own, driven with xdotool and watched through the program's item
// log: from an empty store, the empty catalogue, the wizard (the folder
// chosen through the scripted picker, the credit name typed), the new row in
// the sidebar and the session's history on disk; a folder of several songs
// split through the second step; and the lists with forty sessions, names in
// several scripts among them. In a dark and a light theme; with
// QC_SCREENSHOT_DIR set, each state is also written there as a PNG file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/project_state.h"
#include "core/store_paths.h"
#include "job_test_util.h"
#include "listed_sessions.h"
#include "program_driver.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;
namespace fs = std::filesystem;

class SessionsWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr || std::getenv("QC_TEST_KEYRING") == nullptr) {
      GTEST_SKIP() << "needs an X server and a keyring of its own (OWN_DISPLAY, OWN_KEYRING)";
    }
    // The test reads (and writes fixtures into) the program's store.
    ::setenv("KESTROVE_HOME", program.store().c_str(), 1);
  }
  std::string theme() const { return GetParam(); }

  // A sidebar row (left of the central panel) of `folder`.
  static bool sidebar_row(const std::vector<LoggedItem>& items, const fs::path& folder) {
    for (const LoggedItem& i : items) {
      if (i.kind == "row" && i.id == "session-row" && i.text == folder.string() && i.min_x < 236) {
        return true;
      }
    }
    return false;
  }
  static bool shows(const std::vector<LoggedItem>& items, const std::string& text) {
    return ProgramDriver::find(items, "label", text).has_value();
  }

  // Fills the open first step: the folder through the picker, the credit
  // name typed into its field.
  void fill_form(const fs::path& folder, const std::string& credit) {
    ASSERT_TRUE(program.wait_for_item("label", "Start signing a session"));
    program.answer_picker(folder);
    ASSERT_TRUE(program.click("button", "Browse"));
    ASSERT_TRUE(program.wait_for_item("label", folder.string()));
    ASSERT_TRUE(program.click("field", "##credit-name"));
    ASSERT_TRUE(program.type(credit));
    ASSERT_TRUE(program.wait_enabled("Continue"));
  }

  ProgramDriver program;
};

TEST_P(SessionsWindow, AWizardSessionFromAnEmptyStore) {
  const fs::path folder = program.dir() / "Night Drive";
  fs::create_directories(folder);
  testing::write_text(folder / "Night Drive.rpp", "<REAPER_PROJECT>");
  ASSERT_TRUE(program.start(theme()));
  ASSERT_TRUE(program.wait_for_item("label", "No sessions tracked yet."));

  ASSERT_TRUE(program.click("heading", "sessions-heading"));
  ASSERT_TRUE(program.wait_for_item("label", "Nothing signed yet."));
  program.screenshot("empty-catalogue-" + theme());

  ASSERT_TRUE(program.click("button", "Choose a session folder"));
  ASSERT_NO_FATAL_FAILURE(fill_form(folder, "Ada Lovelace"));
  program.screenshot("wizard-step1-" + theme());
  ASSERT_TRUE(program.click("button", "Continue"));

  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) { return sidebar_row(items, folder) && shows(items, "no saves yet"); },
      "the new session's row in the sidebar"));
  EXPECT_TRUE(program.find("label", "Night Drive").has_value());
  EXPECT_FALSE(program.find("label", "Start signing a session").has_value());
  // Its history is in the store, credited to the name typed.
  auto state = load_project_state(folder);
  ASSERT_TRUE(state.ok()) << state.error().display();
  EXPECT_TRUE(fs::exists(state->paths.manifest_file));
  EXPECT_TRUE(fs::is_directory(state->paths.store_dir));
  EXPECT_EQ(state->manifest.contributors.back().display_name, "Ada Lovelace");
  EXPECT_EQ(state->manifest.title, "Night Drive");
  EXPECT_TRUE(state->ledger.entries.empty());
  EXPECT_TRUE(testing::read_text(program.store() / "registry.json").find("Night Drive") !=
              std::string::npos);
}

TEST_P(SessionsWindow, SplittingASongOffThroughTheSecondStep) {
  const fs::path folder = program.dir() / "Album";
  fs::create_directories(folder);
  for (const char* f : {"Intro.als", "Single.als", "Outro.als"}) {
    testing::write_text(folder / f, f);
  }
  ASSERT_TRUE(program.start(theme()));
  ASSERT_TRUE(program.wait_for_item("button", "New session"));
  ASSERT_TRUE(program.click("button", "New session"));
  ASSERT_NO_FATAL_FAILURE(fill_form(folder, "Ada"));
  ASSERT_TRUE(program.click("button", "Continue"));
  ASSERT_TRUE(program.wait_for_item("label", "Three songs in this folder"));
  program.screenshot("wizard-step2-" + theme());

  // Sorted: Intro, Outro, Single. Choose the third.
  std::vector<LoggedItem> cards;
  for (const LoggedItem& i : program.settled_items()) {
    if (i.kind == "card" && i.id == "split-card") cards.push_back(i);
  }
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[2].text, "Single.als\nGive it its own session and subfolder.");
  ASSERT_TRUE(program.click_at(cards[2].center_x(), cards[2].center_y()));
  ASSERT_TRUE(program.wait_for_item("field", "##subdirectory-name"));
  program.screenshot("wizard-step2-split-" + theme());
  ASSERT_TRUE(program.click("button", "Create"));

  const fs::path sub = folder / "Single";
  ASSERT_TRUE(program.wait_for([&](const auto& items) { return sidebar_row(items, sub); },
                               "the split-off session's row"));
  EXPECT_TRUE(fs::exists(sub / "Single.als"));
  EXPECT_FALSE(fs::exists(folder / "Single.als"));
  EXPECT_TRUE(fs::exists(folder / "Intro.als"));
  EXPECT_TRUE(has_pointer_file(sub));
  EXPECT_FALSE(has_pointer_file(folder));
}

TEST_P(SessionsWindow, FortySessionsInBothLists) {
  const char* const names[] = {
      "Σταύρος Ξανθόπουλος — Ηχογράφηση",
      "Пётр Ильич Чайковский",
      "坂本龍一のセッション",
      "서울 세션 녹음",
      "北京录音室 · 第二场",
      "♫ Night Mix ♫",
  };
  std::vector<fs::path> folders;
  for (int i = 0; i < 40; ++i) {
    std::string title = i < 6 ? names[i] : "Session " + std::to_string(i + 1);
    if (i == 7) {
      title = "A very long session name that runs far past the width of its column, cut short";
    }
    const fs::path folder =
        program.dir() /
        (i == 8 ? "a folder with a rather long name/deeper still/and deeper/the session itself"
                : "s" + std::to_string(i));
    const auto s = testing::make_listed_session(
        folder, title, static_cast<std::size_t>(i % 4),
        i % 3 == 0 ? std::optional<std::string>("Reaper") : std::nullopt);
    if (i == 6) fs::remove(s.paths.pointer_file);  // a folder that moved
    folders.push_back(folder);
  }
  ASSERT_TRUE(program.start(theme()));
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        return sidebar_row(items, folders[0]) && shows(items, "♫ Night Mix ♫");
      },
      "the sidebar's rows"));
  ASSERT_TRUE(program.click("heading", "sessions-heading"));
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        return ProgramDriver::find(items, "caption", "LAST SAVE").has_value() &&
               shows(items, "Folder moved");
      },
      "the table"));
  program.screenshot("all-sessions-" + theme());
  // Further down: a long name and a long folder cut with an ellipsis.
  ASSERT_TRUE(program.scroll_down(600, 500, 4));
  ASSERT_TRUE(program.wait_for(
      [&](const auto& items) {
        for (const LoggedItem& i : items) {
          if (i.kind == "label" && i.min_x > 236 && i.tooltip == folders[8].string()) {
            return i.text.size() > 3 && i.text.substr(i.text.size() - 3) == "\u2026";
          }
        }
        return false;
      },
      "the long folder, cut, in the table"));
  program.screenshot("all-sessions-scrolled-" + theme());
  // The names in other scripts are drawn from glyphs the atlas holds by
  // now; the screenshot shows them, whole or, where longer than the
  // sidebar's row, cut with "…".
  const std::vector<LoggedItem> items = program.items();
  for (const std::string name : names) {
    const bool shown = std::any_of(items.begin(), items.end(), [&](const LoggedItem& i) {
      if (i.kind != "label") return false;
      if (i.text == name) return true;
      return i.text.ends_with("\u2026") &&
             name.starts_with(i.text.substr(0, i.text.size() - std::string("\u2026").size()));
    });
    EXPECT_TRUE(shown) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, SessionsWindow, ::testing::Values("tape-room", "studio-white"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 't' ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace kestrove::gui
