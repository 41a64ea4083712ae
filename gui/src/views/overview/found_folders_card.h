#pragma once
// The overview's "Found on this machine" card: folders beside the tracked
// sessions that hold DAW project files but are not being signed. Each offers
// "Start signing", which opens the new-session wizard on that folder (or, for
// a folder that holds a pointer file, opens it as the session it names, as
// "Open existing" does), and "Ignore", which hides it for good.

#include "theme/palette.h"
#include "views/overview/overview_summary.h"

namespace kestrove::gui {

struct App;

inline constexpr const char* kNothingFoundText =
    "Nothing found beside your tracked sessions right now.";

// Draws the card into the current column and applies its clicks. "Ignore"
// adds the folder to the settings' ignored paths and saves them; the function
// then returns true: the summary must be discarded once every card of the
// frame has been drawn from it. "Start signing" fills in and opens the
// wizard's first step, or, on a folder that holds a pointer file, starts the
// job that opens it.
[[nodiscard]] bool found_untracked_card(App& app, const OverviewSummary& summary, const Palette& p);

}  // namespace kestrove::gui
