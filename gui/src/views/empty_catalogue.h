#pragma once
// The welcome block the all-sessions page shows while no session is
// registered: nothing is signed yet, what signing gives, and the two ways in.

namespace kestrove::gui {

struct App;

inline constexpr float kEmptyCatalogueWidth = 560;

// Drawn in a line of its own, 26 points in, at most 560 points wide.
void show_empty_catalogue(App& app);

// "Choose a session folder" (opens the wizard's first step) and "Open
// existing" (the sidebar's open-existing flow), each as wide as its text.
void welcome_start_buttons(App& app);

}  // namespace kestrove::gui
