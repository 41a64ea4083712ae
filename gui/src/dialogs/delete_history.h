#pragma once
// "Stop tracking {}": deleting a session's whole history, keys and link once
// the user has typed DELETE.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/modal.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kDeleteHistoryModalId = "##delete-history-dialog";

// The confirmation flag: the typed text, trimmed of white space, is exactly
// "DELETE".
bool delete_confirmation_ready(const std::string& delete_confirm_text);

// "This deletes {} signed take{} …", or "the … history" without a count.
std::string delete_history_text(const std::optional<std::uint64_t>& take_count);

// The dialog in its modal for this frame, titled with the session's display
// name; `take_count` is absent unless the session is loaded. True when it
// asks to close without a job; confirming closes it itself.
bool show_delete_history_dialog(App& app, const std::string& folder,
                                const std::string& display_name,
                                const std::optional<std::uint64_t>& take_count);

void delete_history_dialog_content(const Palette& p, const std::optional<std::uint64_t>& take_count,
                                   std::string& delete_confirm_text);
void delete_history_dialog_footer(FooterRow& row, App& app, const std::string& folder);

}  // namespace kestrove::gui
