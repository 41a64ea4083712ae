// Texts of any length in the real program, on an X server and keyring of the
// test's own, driven with xdotool and watched through the program's item log:
// a note of 20,000 characters is typed into the take's description, the take
// signs it with the 800 bounces of the session's Bounces folder, and the
// pointer rests on the history row's note and on its files line. Each hover
// shows the start of its text cut short, the program keeps drawing, and the
// signed take on disk holds the whole note and every file.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/chain_verify.h"
#include "session_window.h"

namespace kestrove::gui {
namespace {

using testing::LoggedItem;
using testing::ProgramDriver;
using testing::write_settled_file;

constexpr int kBounces = 800;

// 20,000 characters of plain words, as xdotool types them.
std::string long_note() {
  const std::string line = "Late-night strings overdub, kept the third take. ";
  std::string note;
  while (note.size() < 20000) note += line;
  note.resize(20000);
  return note;
}

class LongTextWindow : public testing::SessionWindow {
 protected:
  void SetUp() override {
    SessionWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 0; i < kBounces; ++i) {
      write_settled_file(folder / "Bounces" / ("Night-Drive-bounce-" + std::to_string(i) + ".wav"),
                         "RIFF " + std::to_string(i));
    }
  }

  // The first item of the last frame that `match` accepts, once there is
  // one; fails at once when the program has ended.
  std::optional<LoggedItem> wait_for(const std::function<bool(const LoggedItem&)>& match,
                                     const std::string& what) {
    std::optional<LoggedItem> found;
    int how = 0;
    const auto r = program.wait_for(
        [&](const std::vector<LoggedItem>& items) {
          if (!program.running(&how)) return true;
          for (const LoggedItem& i : items) {
            if (match(i)) {
              found = i;
              return true;
            }
          }
          return false;
        },
        what);
    EXPECT_TRUE(r);
    EXPECT_TRUE(program.running(&how))
        << "the program ended (" << how << ") while waiting for " << what;
    return found;
  }
  std::optional<LoggedItem> wait_for_id(const std::string& id, const std::string& what) {
    return wait_for([&](const LoggedItem& i) { return i.id == id; }, what);
  }

  // Rests the pointer on the item and waits for the hover text it shows.
  std::optional<LoggedItem> hover(const LoggedItem& item, const std::string& what) {
    testing::run_program({"xdotool", "mousemove", "--window", program.window(),
                          std::to_string(static_cast<int>(item.center_x())),
                          std::to_string(static_cast<int>(item.center_y()))});
    return wait_for([](const LoggedItem& i) { return i.kind == "tooltip"; }, what);
  }
};

// What a hover shows of a long text: its start, ended with "…", short
// enough to read.
void expect_cut_start(const std::string& shown, const std::string& start) {
  EXPECT_TRUE(shown.starts_with(start)) << shown.substr(0, 200);
  EXPECT_TRUE(shown.ends_with("\u2026"))
      << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 60));
  EXPECT_GT(shown.size(), 500u);
  EXPECT_LT(shown.size(), 8000u);
}

TEST_F(LongTextWindow, ANoteOf20000CharactersAnd800BouncesSignAndHover) {
  ASSERT_NO_FATAL_FAILURE(open_session());
  ASSERT_TRUE(wait_for([](const LoggedItem& i) { return i.id == "sign-this-take" && i.enabled; },
                       "the session page, idle"));

  // The note, typed into the description in one go.
  const std::string note = long_note();
  ASSERT_TRUE(program.click("field", "take-description"));
  ProgramDriver::let_input_land();
  ASSERT_EQ(testing::run_program({"xdotool", "type", "--delay", "0", note}), 0);
  ProgramDriver::let_input_land();
  program.screenshot("long-text-1-typed");
  ASSERT_TRUE(program.click("button", "sign-this-take"));

  // Every bounce is offered, ticked, and signed with the take; the dialog is
  // clicked once it has found its place.
  const std::string all = "Sign this take + " + std::to_string(kBounces) + " audio files";
  ASSERT_TRUE(wait_for([&](const LoggedItem& i) { return i.kind == "button" && i.text == all; },
                       "the include-this-audio dialog with every bounce ticked"));
  ASSERT_TRUE(program.click("button", all));
  ASSERT_TRUE(wait_for(
      [](const LoggedItem& i) { return i.id == "history-row" && i.text == "Take 1 signed"; },
      "\"Take 1 signed\" in the history"));
  program.park_pointer();

  // The row's note and files line, each cut to the row; resting on each
  // shows the start of its whole text, cut short.
  const auto note_line = wait_for_id("row-note", "the take's note in its row");
  ASSERT_TRUE(note_line);
  EXPECT_TRUE(note_line->text.ends_with("\u2026"));
  const auto note_hover = hover(*note_line, "the note's hover text");
  ASSERT_TRUE(note_hover);
  expect_cut_start(note_hover->text, "\u201c" + note.substr(0, 300));
  program.screenshot_hovering("long-text-2-note-hover");
  program.park_pointer();
  ASSERT_TRUE(program.wait_for(
      [](const auto& items) {
        for (const LoggedItem& i : items) {
          if (i.kind == "tooltip") return false;
        }
        return true;
      },
      "the note's hover text to go"));

  const auto files_line = wait_for_id("row-files", "the take's files line in its row");
  ASSERT_TRUE(files_line);
  const auto files_hover = hover(*files_line, "the files line's hover text");
  ASSERT_TRUE(files_hover);
  expect_cut_start(files_hover->text.substr(files_hover->text.find(" \u00b7 ")),
                   " \u00b7 Night Drive.rpp (");
  EXPECT_NE(files_hover->text.find("Night-Drive-bounce-1"), std::string::npos);
  program.screenshot_hovering("long-text-3-files-hover");
  // The hover the log notes for the line is the one shown.
  const auto logged = wait_for_id("row-files", "the files line, hovered");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->tooltip, files_hover->text);

  EXPECT_TRUE(program.close_window());

  // The take on disk holds the whole note and every file, and verifies.
  const ProjectState s = state();
  ASSERT_EQ(s.ledger.entries.size(), 1u);
  EXPECT_EQ(s.ledger.entries[0].notes, note);
  EXPECT_EQ(s.ledger.entries[0].content_refs.size(), static_cast<std::size_t>(kBounces + 1));
  EXPECT_FALSE(verify_chain(s.manifest.contributors, s.ledger.entries).issue.has_value());
}

}  // namespace
}  // namespace kestrove::gui
