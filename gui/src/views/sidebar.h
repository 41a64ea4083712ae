#pragma once
// The sessions sidebar, and the new-session wizard's two steps drawn after it.

#include <optional>
#include <string>

namespace kestrove::gui {

struct App;

// `open_folder` is the folder of the session page shown, if any.
void show_sessions_sidebar(App& app, const std::optional<std::string>& open_folder);

}  // namespace kestrove::gui
