#pragma once
// The per-frame update: results of background work, commands, the theme, and
// the window's layout (alpha banner, header, About and Help windows, sidebar,
// central panel).

#include <string>

#include "app/app.h"

namespace kestrove::gui {

inline constexpr float kSidebarWidth = 236;

// The system's light or dark preference as last read; Unknown when the
// desktop gave no answer.
enum class SystemMode { Unknown, Light, Dark };
void set_system_mode(SystemMode mode);
SystemMode system_mode();

// Posts a text on the process-wide command queue; "about" opens the About
// window. Any thread may post.
void post_app_command(std::string command);

// Makes the theme current, keeps its id in the settings and saves them.
void set_theme(App& app, const std::string& id);
// When the settings follow the system, switches to the theme for its mode.
void follow_system_theme(App& app);

// One frame: call between ImGui::NewFrame and ImGui::Render.
void update_app_frame(App& app);

}  // namespace kestrove::gui
