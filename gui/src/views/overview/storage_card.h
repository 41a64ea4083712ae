#pragma once
// The overview's storage card: how much room the signed histories of every
// tracked session take, as a total, a stacked bar and one row for each of
// saved audio, saved project files and the ledgers.

#include <cstdint>

#include "theme/palette.h"
#include "theme/ui.h"
#include "views/overview/overview_summary.h"

namespace kestrove::gui {

// A byte count's size text, right-aligned at the end of the current row, in
// the Monospace style and ink × (text_3 + 0.08).
Response byte_size_label(std::uint64_t bytes, const Palette& p);

// Draws the card into the current column; changes nothing and starts nothing.
void storage_card(const OverviewSummary& summary, const Palette& p);

}  // namespace kestrove::gui
