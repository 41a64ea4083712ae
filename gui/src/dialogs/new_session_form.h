#pragma once
// The new-session wizard's first step: the session folder (chosen with the
// desktop's folder picker), an optional session name, the name every
// signature made on this machine credits, and whether takes keep full copies.
// "Continue" scans the folder for DAW project files; the frame then creates
// the session (none or one found) or shows the second step.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_dialogs.h"
#include "theme/palette.h"
#include "views/new_session_form.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kNewSessionModalId = "##new-session-form";
inline constexpr float kNewSessionFormWidth = 520;
inline constexpr std::string_view kNewSessionNotReady = "Pick a folder and enter a name first";

// Draws the open step for this frame; true when it asks to close (backdrop,
// Escape or "Cancel"). The caller then closes it (close_dialog).
bool show_new_session_form_dialog(App& app);

// A folder is chosen and the credit name is not blank.
bool new_session_form_ready(const NewSessionForm& form);

// The fields, top to bottom. Returns why the folder picker could not be
// shown, when "Browse" was pressed and it couldn't.
std::optional<FileDialogError> new_session_form_fields(const Palette& p, NewSessionForm& form);

// The folder box and "Browse"; returns why the folder picker could not be
// shown, when it couldn't.
std::optional<FileDialogError> session_folder_picker_row(const Palette& p, NewSessionForm& form);

// What a folder picked with "Browse" changes: the folder, and a blank session
// name becomes the folder's last component.
void take_picked_folder(NewSessionForm& form, const std::filesystem::path& picked);

// One muted paragraph under a control, with a thin rule at its left.
void hint_paragraph(const Palette& p, std::string_view text);

// "Continue" or Enter: starts the folder scan (nothing without a folder).
void submit_new_session_form(App& app);

}  // namespace kestrove::gui
