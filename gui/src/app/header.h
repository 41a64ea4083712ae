#pragma once
// The two strips across the top of the window: the alpha banner and the
// header bar with the brand, the navigation and the signing-key chip.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "theme/palette.h"

namespace kestrove::gui {

inline constexpr float kBannerHeight = 24;
inline constexpr float kHeaderHeight = 63;

struct HeaderInputs {
  const Texture* logo = nullptr;
  Palette palette;
  std::uint8_t key_presence = kKeyUnknown;
  // The key check's failure text, shown on hover while key_presence is
  // kKeyUnreadable.
  std::string_view key_check_failure;
  std::optional<std::size_t> attention_count;
  std::optional<std::string> key_holder;
  bool overview_showing = false;
  bool settings_showing = false;
};

struct HeaderRequests {
  bool open_help = false;
  bool go_to_settings = false;
  bool go_to_overview = false;
};

// The banner's label, centred in the strip [min, max].
void draw_alpha_banner_label(ImVec2 min, ImVec2 max);

// The header's content in the strip [min, max] of the current window.
HeaderRequests draw_header_bar(ImVec2 min, ImVec2 max, const HeaderInputs& in);

// The product name as QUILL in ExtraBold and CAST in SemiBold, first letters
// larger, centred vertically on `cy` from `x`; returns its width.
float draw_wordmark(float x, float cy, Color color);

}  // namespace kestrove::gui
