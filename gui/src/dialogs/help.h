#pragma once
// The Help window, "How this works": three tabs of short topics, drawn in
// the dialog shell. Read-only: it has no busy state and Enter does nothing.

#include <cstdint>
#include <span>
#include <string_view>

#include "theme/palette.h"

namespace kestrove::gui {

struct HelpDialog {
  bool help_open = false;
  // The tab shown: 0 App, 1 Background Service, 2 Evidence. Closing the
  // window keeps it, so the window reopens on the tab last chosen.
  std::uint8_t help_tab = 0;
};

inline constexpr std::string_view kHelpModalId = "##help-dialog";
inline constexpr float kHelpDialogWidth = 560;
inline constexpr float kHelpTopicsMaxHeight = 360;

struct HelpTopic {
  std::string_view title;
  std::string_view text;
};

inline constexpr std::string_view kHelpTabNames[] = {"App", "Background Service", "Evidence"};

// The topics of a tab, in order (a tab past the last shows the first).
std::span<const HelpTopic> help_topics(std::uint8_t tab);

// The window in its modal, while `help.help_open` is set. True when it asks
// to close (backdrop or Escape); "Close" clears the flag itself.
bool show_help_dialog(HelpDialog& help, const Palette& p);

// The body: the tab strip, a rule and the selected tab's topics in a
// scroll area as tall as the tallest tab's topics, at most 360 points.
void help_dialog_body(std::uint8_t& help_tab, const Palette& p);
// The row of tab labels; a click selects a tab.
void help_tab_strip(std::uint8_t& help_tab, const Palette& p);
// The selected tab's topics.
void help_topic_page(std::uint8_t help_tab, const Palette& p);
// The height help_topic_page takes at a width, without scrolling.
float help_topic_page_height(std::uint8_t help_tab, float width);

}  // namespace kestrove::gui
