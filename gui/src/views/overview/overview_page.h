#pragma once
// The studio overview: a fixed hero with the page's title, "Check everything"
// and the time of the last full check, then (under the page rule, in the
// scroll area) four stat tiles and the overview's cards in one column or two,
// all drawn from the App's overview summary.

#include <array>
#include <string>
#include <string_view>

#include "theme/palette.h"
#include "views/overview/overview_summary.h"

namespace kestrove::gui {

struct App;

// "Reading your sessions…": the dashboard while no summary has arrived.
inline constexpr const char* kReadingSessionsText = "Reading your sessions\u2026";

inline constexpr std::string_view kCheckEverythingText = "Check everything";
inline constexpr std::string_view kCheckingText = "Checking\u2026";

// Widths: the content is the page less 26 points at each side; from 634
// points of content on, the cards sit in a main column and a side column.
inline constexpr float kPageMargin = 26;
inline constexpr float kTwoColumnsFrom = 634;
inline constexpr float kSideColumnWidth = 292;
inline constexpr float kColumnGap = 22;

// One stat tile's texts.
struct StatTile {
  std::string value;
  std::string sub_line;
  std::string_view caption;
  bool highlighted = false;  // the value is drawn in warn

  bool operator==(const StatTile&) const = default;
};

// Sessions tracked, coverage, needs attention and signed history.
std::array<StatTile, 4> overview_stat_tiles(const OverviewSummary& summary);

// The hero row's contents at the cursor, across the available width.
void show_overview_hero(const Palette& p, App& app);
// Everything inside the scroll area. `page_width` is the page's available
// width measured at its top, used by every row.
void show_overview_dashboard(const Palette& p, float page_width, App& app);

// What a click on "Check everything" does: clears the status line (its
// outcome will show on the page's banner) and starts the check of every
// session in the job slot.
void start_check_everything(App& app);

}  // namespace kestrove::gui
