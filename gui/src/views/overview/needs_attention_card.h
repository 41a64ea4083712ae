#pragma once
// The overview's first card: one row per attention item of the summary, each
// with an urgency icon, the session's name and what is wrong, how long it has
// been so and a sentence of explanation; the raw facts are the row's hover
// text, and a click opens the session's page.

#include "theme/palette.h"
#include "views/overview/overview_summary.h"

namespace kestrove::gui {

struct App;

inline constexpr const char* kNothingNeedsYouText =
    "Nothing needs you, from what this pass can check.";

// Draws the card into the current column. A click on a row sets the page to
// that session's and clears the status line, after the card is drawn.
void needs_attention_card(App& app, const OverviewSummary& summary, const Palette& p);

}  // namespace kestrove::gui
