#pragma once
// The new-session wizard's second step, shown when the chosen folder holds
// several DAW project files: keep them together in one session, or move one
// of them into a subfolder of its own and start the session there.

#include <filesystem>
#include <string>
#include <string_view>

#include "theme/palette.h"
#include "views/new_session_form.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kKeepOrSplitModalId = "##keep-or-split";
inline constexpr float kKeepOrSplitWidth = 560;

// Draws the open step for this frame; true when it asks to close (backdrop
// or Escape). The caller then closes it (close_dialog).
bool show_keep_or_split_dialog(App& app);

// The explanation, the keep card, one card per project file and, under the
// chosen file, its subfolder's name.
void keep_or_split_body(const Palette& p, KeepOrSplitForm& form);

// "Create" or Enter: starts the job that keeps the files together or splits
// the chosen one off.
void create_from_keep_or_split(App& app);

// "Back": the first step again, with its fields as they were.
void back_to_new_session_form(App& app);

// A file's name without its last extension, as text; a name whose only dot
// starts it stays whole.
std::string file_stem_text(const std::filesystem::path& file);

}  // namespace kestrove::gui
