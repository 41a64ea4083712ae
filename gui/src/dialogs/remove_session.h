#pragma once
// "Remove this session": taking a session whose folder is missing off this
// computer's list. Its history, keys and pointer file stay.

#include <optional>
#include <string>
#include <string_view>

#include "dialogs/modal.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kRemoveSessionModalId = "##remove-session-dialog";

// The dialog in its modal for this frame. `work_id` is the registered id of
// the page's folder (absent: not registered, or the registry can't be read).
// "Remove" leaves it open, busy, until the result arrives. True when it asks
// to close (Cancel, the backdrop, Escape).
bool show_remove_session_dialog(App& app, const std::optional<std::string>& work_id);

void remove_session_dialog_body(const Palette& p);
void remove_session_dialog_footer(FooterRow& row, App& app,
                                  const std::optional<std::string>& work_id);

}  // namespace kestrove::gui
