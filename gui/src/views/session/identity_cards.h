#pragma once
// The identity and storage section that closes a loaded session's page: one
// sentence on where the signing key lives, and the buttons that open the
// storage and key dialogs.

#include <string>

namespace kestrove::gui {

struct App;

// 26 points in, a column at most 440 points wide. While a job runs
// (`enabled` false) the key buttons are disabled, naming the job on hover;
// "Storage & retention" still opens, its report coming beside the job.
void identity_section(App& app, const std::string& folder, bool enabled);

// The row of buttons. "Storage & retention" also starts the storage report.
void identity_storage_cards(App& app, const std::string& folder, bool enabled);

}  // namespace kestrove::gui
