#include "views/sidebar.h"

#include "app/app.h"

namespace kestrove::gui {

// The session list, its buttons and the wizard come later.
void show_sessions_sidebar(App& /*app*/, const std::optional<std::string>& /*open_folder*/) {}

}  // namespace kestrove::gui
