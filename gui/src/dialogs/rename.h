#pragma once
// "Rename this session": a name field, "Save" and "Cancel". Save starts the
// rename job with the trimmed name.

#include <string>
#include <string_view>

#include "dialogs/modal.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kRenameModalId = "##rename-dialog";

// The name flag: the name, trimmed of white space, is not empty.
bool rename_name_ready(const std::string& rename_text);

// The dialog in its modal for this frame. True when it asks to close without
// a job (Cancel, the backdrop, Escape); confirming closes it itself.
bool show_rename_dialog(App& app, const std::string& folder);

void rename_dialog_content(const Palette& p, std::string& rename_text);
void rename_dialog_footer(FooterRow& row, App& app, const std::string& folder);

}  // namespace kestrove::gui
