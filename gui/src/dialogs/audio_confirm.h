#pragma once
// "Include this audio too?": the audio files changed since the last take,
// each with a tick box and its size. Its button signs the take with the
// ticked files beside the project files; "Cancel" drops the request (the
// description stays in the panel's field).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "dialogs/modal.h"

namespace kestrove::gui {

struct App;

inline constexpr std::string_view kAudioConfirmModalId = "##audio-confirm-dialog";

// "Sign this take", or "Sign this take + N audio file(s)" with N ticked.
std::string audio_confirm_button_text(std::size_t ticked);

// How a listed file is named: relative to the session folder when it lies
// inside it, else its full path.
std::string audio_file_display_name(const std::filesystem::path& file,
                                    const std::filesystem::path& folder);

// The dialog in its modal for this frame. True when it asks to close without
// a job; confirming closes it itself.
bool show_audio_confirm_dialog(App& app, const std::string& folder);

void audio_confirm_dialog_content(App& app, const std::filesystem::path& folder);
void audio_confirm_dialog_footer(FooterRow& row, App& app, const std::string& folder);

}  // namespace kestrove::gui
