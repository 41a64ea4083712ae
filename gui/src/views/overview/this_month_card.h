#pragma once
// The overview's "This month" card: takes signed in the last 30 days, the
// session that has gone longest without a take, and evidence packs built.

#include <string>

#include "theme/palette.h"
#include "views/overview/overview_summary.h"

namespace kestrove::gui {

// "{} day{} · {}" for the session gone longest without a take, or "—".
std::string longest_unsigned_text(const std::optional<LongestUnsigned>& longest);

// Draws the card into the current column; changes nothing.
void this_month_card(const OverviewSummary& summary, const Palette& p);

}  // namespace kestrove::gui
