#pragma once
// Hooks for tests that drive the real program, each off unless its
// environment variable is set. Nothing a user does sets them.
//
//   QC_TEST_COMMANDS  commands separated by commas, posted once at start on
//                     the command queue ("about" opens the About window),
//                     since nothing in the program posts them.
//   QC_TEST_ITEM_LOG  a file that holds the item log of the last frame
//                     drawn, replaced whole whenever it changes: one line per
//                     item, its fields separated by tabs (see item_log_line).
//                     Text fields are written without their text.

#include <filesystem>
#include <optional>
#include <string>

#include "theme/ui.h"

namespace kestrove::gui {

// Posts the commands QC_TEST_COMMANDS names. Call once, after the App exists.
void post_test_commands();

// kind, id, text, min x, min y, max x, max y, enabled (0/1), visible (0/1),
// colour as rrggbbaa, tooltip; tabs, line feeds and backslashes in texts
// written as \t, \n and \\.
std::string item_log_line(const ItemRecord& item);

// Keeps the item log of each frame while QC_TEST_ITEM_LOG is set.
class FrameItemLog {
 public:
  FrameItemLog();
  // Around one frame's update_app_frame.
  void begin_frame();
  void end_frame();

 private:
  std::optional<std::filesystem::path> file_;
  ItemRecorder recorder_;
  std::string written_;
};

}  // namespace kestrove::gui
