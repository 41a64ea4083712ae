#pragma once
// The central panel: the status banner, then the page the frame's copy of
// `page` names. Entering a session page loads that session (on a worker
// thread), checks for its signing key and verifies its history.

#include <string>

#include "app/app.h"

namespace kestrove::gui {

// Draws the panel's content in the current window.
void show_central_panel(App& app, const Page& page);

// The message in the Button text style, accent for a success and warn for a
// failure, the detail as its tooltip, and a separator below. It takes no room
// from the page: it lies in the free band every page keeps above its first
// block (the panel's margin and the page's own space), on one line, cut with
// "…" when longer, the whole message then showing on hover with the detail.
// The layout position is left where it was.
void draw_status_banner(const Palette& p, const StatusLine& status);

// Makes sure the session at `folder` is held, or being loaded, for its page,
// and applies a load that has arrived.
void ensure_session_state(App& app, const std::string& folder);

}  // namespace kestrove::gui
