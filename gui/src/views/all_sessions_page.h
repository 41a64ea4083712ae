#pragma once
// Every session registered on this computer, or the empty catalogue when
// there is none.

#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "theme/palette.h"

namespace kestrove::gui {

struct App;

void show_catalogue_heading(const Palette& p, const std::vector<RegistryEntry>& sessions);
// One row per session; a click on a row puts its folder into `chosen`.
void show_all_sessions_table(const Palette& p, const std::vector<RegistryEntry>& sessions,
                             std::optional<std::string>& chosen);
void show_empty_catalogue(const Palette& p, App& app);

}  // namespace kestrove::gui
