#pragma once
// A session whose ledger ends before the head manifest.json records (its last
// lines were taken away) can't be signed until the user accepts where it now
// ends. The page says so under its header and offers that, behind a
// confirmation that says what accepting gives up.

#include <string>
#include <string_view>

#include "views/session/session_view.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kAcceptLedgerEndModalId = "##accept-ledger-end-dialog";
inline constexpr const char* kAcceptLedgerEndButton = "Accept where it now ends\u2026";

// The warning card and its button, when the view has a head gap; nothing
// otherwise. The button is disabled while a job runs.
void ledger_end_notice(App& app, const SessionView& view);

// The confirmation in its modal, while its flag is set. True when it asks to
// close without a job.
bool show_accept_ledger_end_dialog(App& app, const SessionView* view, const std::string& folder);

}  // namespace kestrove::gui
