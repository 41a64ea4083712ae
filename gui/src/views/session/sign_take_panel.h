#pragma once
// "Protect a new take": the per-take copies checkbox, the description field
// and "Sign this take", which either asks which changed audio files to
// include or starts the signing job at once.

#include <string>

#include "core/project_state.h"
#include "views/session/session_view.h"

namespace kestrove::gui {

struct App;

inline constexpr const char* kSignThisTake = "Sign this take";
inline constexpr const char* kSigning = "Signing";
inline constexpr const char* kDescriptionHint =
    "Describe the changes made - e.g. re-cut the bassline, added harmonies";

// Draws the panel; `enabled` is false while any job runs.
void sign_take_panel(App& app, const SessionView& view, const ProjectState& state,
                     const std::string& folder, bool enabled);

// What a press of "Sign this take" does: copies the description from the
// field (which keeps it until a take is signed), looks for audio changed
// since the newest take and either opens the include-this-audio dialog with
// it or starts the signing job with no extra files.
void press_sign_this_take(App& app, const ProjectState& state, const std::string& folder);

}  // namespace kestrove::gui
