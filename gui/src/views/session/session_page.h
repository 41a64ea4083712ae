#pragma once
// One session's page, drawn from the App's loaded session state: not loaded
// yet, its folder missing, or loaded with its header, job notice and history;
// then the session's dialogs over it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/registry.h"
#include "views/session/session_view.h"

namespace kestrove::gui {

struct App;

struct SessionPage {
  // The sign-this-take panel's description field; kept until a take is
  // signed (a take that fails leaves it).
  std::string take_description;
  // "Save full file copies for this take": reset from the session's
  // store_blobs whenever the session is loaded.
  bool take_full_copies = false;
  // The confirmation of accepting where a cut-short ledger now ends.
  bool accept_ledger_end_open = false;
  // The session the page's open dialogs belong to: the one it drew last.
  std::optional<std::string> dialogs_folder;
  // What the page shows of the loaded state, derived once per state (its
  // generation) and folder text.
  std::optional<SessionView> view;
  // Where the sign-this-take panel stood in the history's scroll area (from
  // the top of what scrolls) in the frame it was last drawn, and for which
  // session: a reload of that session in the next frame keeps it there, by
  // scrolling to `kept_scroll` while the page stays shown.
  struct PanelPlace {
    std::string folder;
    float offset = 0;
    int frame = -1;
    float kept_scroll = 0;
  } panel_place;
  // Whether the history's scroll area had anything to scroll when last
  // drawn: only then does its scroll bar show in the gutter kept for it.
  bool history_scrolls = false;
};

inline constexpr const char* kSessionLoadingText = "Loading\u2026";

// Draws the session at `folder`; the central panel has loaded (or is loading)
// its state. Starts no load of its own.
void show_session_page(App& app, const std::string& folder);

// The work_id of the first registered session whose project_path is `folder`
// byte for byte (no case folding, no separator normalisation).
std::optional<std::string> find_registered_session(const std::vector<RegistryEntry>& rows,
                                                   std::string_view folder);

// The view of the loaded state for `folder`, built when the state or the
// folder changed since the last call; null when no state is loaded.
SessionView* current_session_view(App& app, const std::string& folder);

// Whether the job in the slot is this session's: only then does its page
// show the job's busy texts.
bool session_job_running(const App& app, const std::string& folder);

}  // namespace kestrove::gui
