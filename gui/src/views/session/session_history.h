#pragma once
// The scrolling body of a loaded session's page: the files its history
// covers, the sign-this-take panel, the history newest first and the identity
// and storage section. Rows outside the visible part of the scroll area build
// nothing, so a history of any length scrolls at the same cost.

#include <string>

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

// The size of the covered files' heading.
inline constexpr float kCoveredHeadingSize = 11;

// The covered-files block (CoveredFilesLayout) laid out for a column `width` points wide: kept in
// the view and laid out again only when the width, the spacing or "Show all" changes.
const CoveredFilesLayout& lay_out_covered_files(SessionView& view, float width);
// Draws the block at the cursor as laid out and leaves the cursor below it.
void covered_files_block(const Palette& p, SessionView& view, const CoveredFilesLayout& layout);

// "TAKE 00" and the first-take invitation.
void no_takes_state(const Palette& p);

}  // namespace kestrove::gui
