#pragma once
// The identity and storage section that closes a loaded session's page: one
// sentence on where the signing key lives, and the buttons that open the
// storage and key dialogs.

#include <string>

namespace kestrove::gui {

struct App;

// 26 points in, a column at most 440 points wide; disabled unless `enabled`.
void identity_section(App& app, const std::string& folder, bool enabled);

// The row of buttons. "Storage & retention" also starts the storage report.
void identity_storage_cards(App& app, const std::string& folder);

}  // namespace kestrove::gui
