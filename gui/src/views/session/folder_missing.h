#pragma once
// What the session page shows instead of a loaded session: the loading note,
// and, when the session's folder can't be loaded, the notice and the two ways
// out (re-link the session to the folder it moved to, or remove it from the
// list).

#include <optional>
#include <string>

#include "theme/palette.h"

namespace kestrove::gui {

struct App;

inline constexpr const char* kCantFindFolder = "Can't find this session's folder.";
inline constexpr const char* kPointToNewLocation = "Point to a new location";
inline constexpr const char* kRemoveThisSession = "Remove this session";
inline constexpr const char* kNotInListText =
    "This session isn't in your local list, so it can't be relocated or removed here.";

void session_loading_note(const Palette& p);

// The warning card: the folder, and the load's failure as its hover text.
void folder_missing_notice(const Palette& p, const std::string& folder, const std::string& failure);

// The two buttons, enabled while no job runs and the folder is registered
// (`work_id`).
void folder_moved_section(App& app, bool busy, const std::optional<std::string>& work_id,
                          const std::string& folder);

void not_in_list_note(const Palette& p);

}  // namespace kestrove::gui
