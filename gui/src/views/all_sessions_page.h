#pragma once
// Every session registered on this computer in one table (name and folder,
// DAW, last save, history size, whether the folder still links to its
// history), or the empty catalogue when there is none. A click on a row opens
// that session's page.

#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "theme/palette.h"
#include "views/session_status_cache.h"

namespace kestrove::gui {

struct App;

inline constexpr float kAllSessionsRowHeight = 58;

// The page for Page::AllSessions, below the router's status banner.
void show_all_sessions_page(App& app);

// "Your catalogue", "Sessions" and, when there are rows, the paragraph.
void show_catalogue_heading(const Palette& p, bool has_rows);

// The header row and one row per registry row; only the rows in the visible
// part of the scroll area are built and checked.
void show_all_sessions_table(const Palette& p, const std::vector<RegistryEntry>& rows,
                             SessionStatusCache& statuses, std::optional<std::string>& clicked);

void all_sessions_header_row(const Palette& p);

// One 58-point row; sets `clicked` to the row's folder when it is clicked.
void all_sessions_row(const Palette& p, const RegistryEntry& row, SessionStatusCache& statuses,
                      std::optional<std::string>& clicked);

// The Session column's width N for a row `row_width` wide: max(w − 380, 120).
float session_column_width(float row_width);

// The row's hover text for a check's outcome.
std::string all_sessions_row_hover(const SessionCheck& check);

}  // namespace kestrove::gui
