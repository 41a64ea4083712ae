#pragma once
// "Your signing key is gone": the name new work is credited to, then the
// identity recovery job, which records an openly visible break.

#include <string>
#include <string_view>

namespace kestrove::gui {

struct App;

struct StartNewKeyDialog {
  bool start_new_key_open = false;
  std::string new_identity_name;  // "Credit new work to"
};

inline constexpr std::string_view kStartNewKeyModalId = "##start-new-key-dialog";

// The dialog, while its flag is set, for the session at `folder`.
void draw_start_new_key_dialog(App& app, const std::string& folder);

}  // namespace kestrove::gui
