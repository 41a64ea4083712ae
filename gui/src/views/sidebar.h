#pragma once
// The sessions sidebar: the "Sessions" heading that leads to the full list,
// every registered session in registry order with whether its folder still
// links to its history, the "New session" and "Open existing" buttons, and
// the new-session wizard's two windows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "views/session_status_cache.h"

namespace kestrove::gui {

struct App;

inline constexpr float kSidebarRowHeight = 46;

// Draws the sidebar into the current window. `current_session` is the folder
// of the session page shown, if any; its row is highlighted. Returns the
// folder of the row clicked in this frame; the frame then opens its page.
std::optional<std::string> show_sessions_sidebar(App& app,
                                                 const std::optional<std::string>& current_session);

// The heading line: "Sessions", which opens the all-sessions page.
void sidebar_sessions_heading(App& app);

// The rows, or the empty note when `rows` is empty. Only the rows inside the
// visible part of the scroll area are built and checked.
void sidebar_session_list(const std::vector<RegistryEntry>& rows,
                          const std::optional<std::string>& current_session, const Palette& p,
                          SessionStatusCache& statuses, std::optional<std::string>& clicked);

// The name (already cut to the row) and status line of one row; `check` is
// null while the row's first check runs.
void sidebar_row(std::string_view name, const SessionCheck* check, const Palette& p);
// The font of a row's session name.
FontRef sidebar_name_font();

// "No sessions tracked yet."
void sidebar_empty_note(const Palette& p);

// The bottom panel's two buttons.
void sidebar_start_buttons(App& app);

// "Open existing": the folder picker, then, for a folder picked, the job that
// opens it (any job still running is set aside). Also the empty catalogue's.
void open_existing_session(App& app);

// The same for a folder already chosen: the job that adds its session to the
// list, when it has none there, and opens its page.
void open_existing_folder(App& app, std::filesystem::path folder);

// "{} take{} · {}" or the time part alone: the status line of a row whose
// folder check passed.
std::string sidebar_status_text(const SessionFolderStatus& status);

}  // namespace kestrove::gui
