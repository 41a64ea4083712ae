#pragma once
// The scrolling body of a loaded session's page: the files its history
// covers, the sign-this-take panel, the history newest first and the identity
// and storage section. Rows outside the visible part of the scroll area build
// nothing, so a history of any length scrolls at the same cost.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/project_state.h"
#include "theme/palette.h"
#include "views/session/session_view.h"

namespace kestrove::gui {

struct App;

// Draws the body into the current (scrolling) window; true when it holds
// more than the window shows.
bool show_session_history(App& app, SessionView& view, const ProjectState& state,
                          const std::string& folder);

// One row: the badge, its icon, the stem, the title with the meta line, the
// note and the files line, and the row's hover text.
void show_history_row(const Palette& p, const HistoryRowTexts& row, float content_height);

// Where one file's chip stands: its place in the view's covered files, and
// its left edge, top and width, from the left of the first row's first chip.
struct ChipPlace {
  std::size_t file = 0;
  float x = 0;
  float y = 0;
  float w = 0;
};

// The covered-files block laid out before it is drawn, each part's top from
// the block's top: 18 points, the heading "Covered by this history — N
// file(s)", 9 points, the chips (only their first rows unless all are
// shown), and the toggle between those and all of them when there are more.
// Empty (0 high) without covered files.
struct CoveredFilesLayout {
  float heading_top = 0;
  float chips_top = 0;
  float chip_height = 0;
  std::vector<ChipPlace> chips;  // the chips shown
  bool folded = false;           // chips are left out below the first rows
  std::optional<float> toggle_top;
  float height = 0;
};

inline constexpr float kCoveredHeadingSize = 11;

// Lays the block out for a column `width` points wide (measuring the chips
// once for the view).
CoveredFilesLayout lay_out_covered_files(SessionView& view, float width);
// Draws the block at the cursor as laid out and leaves the cursor below it.
void covered_files_block(const Palette& p, SessionView& view, const CoveredFilesLayout& layout);

// "TAKE 00" and the first-take invitation.
void no_takes_state(const Palette& p);

}  // namespace kestrove::gui
