#pragma once
// The dialogs the session page hosts, drawn over it every frame in a fixed
// order, each while its open flag is set.

#include <string>

namespace kestrove::gui {

struct App;

// Draws every open session dialog for the page of `folder`, in this order:
// delete history, move to a new machine, start a new key, back up key,
// restore key, rename, include this audio, remove session, storage &
// retention, trim copies, evidence pack; then the confirmation of accepting a
// cut-short ledger's end. A dialog that asks to close without a job is closed
// and reset here.
void draw_session_dialogs(App& app, const std::string& folder);

}  // namespace kestrove::gui
