#pragma once
// The top of a session's page: the kicker "Session", the name with its
// rename button, the folder, who signed it, how many takes and since when,
// and the actions "STOP TRACKING" and "Evidence pack". A session whose folder
// is missing gets the reduced header instead.

#include <string>
#include <string_view>

#include "core/project_state.h"
#include "theme/palette.h"
#include "views/session/session_view.h"

namespace kestrove::gui {

struct App;

inline constexpr const char* kStopTracking = "STOP TRACKING";
inline constexpr const char* kEvidencePack = "Evidence pack";
// The hover text of "Evidence pack" while the history holds no take.
inline constexpr std::string_view kNoTakeForEvidence =
    "No take yet \u2014 sign one first, then build a pack from it.";

// The header of a loaded session; `busy` while any job runs.
void session_header(App& app, const SessionView& view, const ProjectState& state,
                    const std::string& folder, bool busy);

// "Session", the folder's name and the folder, without actions.
void missing_session_header(const Palette& p, const std::string& folder);

}  // namespace kestrove::gui
