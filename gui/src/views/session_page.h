#pragma once
// One session's page, drawn from the App's loaded session state.

#include <string>

namespace kestrove::gui {

struct App;

// The inputs of the page's sign-this-take panel.
struct SessionPage {
  std::string take_description;
  // "Save full file copies for this take": reset from the session's
  // store_blobs whenever the session is loaded.
  bool take_full_copies = false;
};

inline constexpr const char* kSessionLoadingText = "Loading this session\u2026";

// Draws the session at `folder`; the central panel has loaded (or is loading)
// its state. Starts no load of its own.
void show_session_page(App& app, const std::string& folder);

}  // namespace kestrove::gui
