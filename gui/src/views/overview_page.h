#pragma once
// The studio overview: its title block and, under the rule, its dashboard of
// figures drawn from the App's overview summary.

#include "theme/palette.h"

namespace kestrove::gui {

struct App;

// "Reading your sessions…": the dashboard while no summary has arrived.
inline constexpr const char* kReadingSessionsText = "Reading your sessions\u2026";

void show_overview_hero(const Palette& p, App& app);
// `width` is the page's width measured at its top.
void show_overview_dashboard(const Palette& p, float width, App& app);

}  // namespace kestrove::gui
