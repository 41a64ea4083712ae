#pragma once
// A plain modal window over a scrim: kicker, title, body and a footer row on
// the right. A click on the backdrop or Escape closes it.

#include <functional>
#include <string_view>

#include "theme/palette.h"

namespace kestrove::gui {

// Draws the modal while `*open` is set; clears it when the modal closes.
void show_modal(std::string_view id, float width, std::string_view kicker, std::string_view title,
                const Palette& p, bool* open, const std::function<void()>& body,
                const std::function<void()>& footer);

}  // namespace kestrove::gui
