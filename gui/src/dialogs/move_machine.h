#pragma once
// "Move to a new machine": an optional machine name and whether to wipe the
// old key, then the new-device job, which records a key rotation.

#include <optional>
#include <string>
#include <string_view>

namespace kestrove::gui {

struct App;

struct MoveMachineDialog {
  bool move_machine_open = false;
  std::string machine_label;  // "Name this machine (optional)"
  bool wipe_old_key = false;
};

inline constexpr std::string_view kMoveMachineModalId = "##move-machine-dialog";

// The device label the job gets: none when the field is blank, else the
// text exactly as typed.
std::optional<std::string> device_label_of(const std::string& machine_label);

// The dialog, while its flag is set, for the session at `folder`.
void draw_move_machine_dialog(App& app, const std::string& folder);

}  // namespace kestrove::gui
