#pragma once
// Small pieces the session lists and the new-session wizard share: a limit on
// the width of what follows, and a text field bound to a string.

#include <imgui.h>

#include <string>
#include <string_view>

#include "theme/palette.h"
#include "theme/ui.h"

namespace kestrove::gui {

// While it lives, what is laid out (wrapped text, full-width items) ends at
// most `max_width` to the right of the cursor's line start.
class WidthLimit {
 public:
  explicit WidthLimit(float max_width);
  ~WidthLimit();
  WidthLimit(const WidthLimit&) = delete;
  WidthLimit& operator=(const WidthLimit&) = delete;

 private:
  float content_max_x_ = 0;
  float work_max_x_ = 0;
};

// A single-line text field `width` wide bound to `value`, with a grey hint
// while it is empty, outlined as the style asks. `id` is a fixed text of the
// program. The item log notes it as a "field" with its text. True when the
// text changed.
bool text_field(const Palette& p, const char* id, const char* hint, std::string& value,
                float width);

}  // namespace kestrove::gui
