#pragma once
// The audio files of a session that changed since its newest take: those
// directly in the session folder and in its bounce and export subfolders.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/file_classify.h"
#include "core/ledger_entry.h"
#include "core/time.h"

namespace kestrove::gui {

// The subfolders whose audio files count beside the session folder's own.
// A subfolder matches when its whole name equals one of these, ASCII letters
// compared without case.
inline constexpr std::array<std::string_view, 11> kAudioFolderNames = {
    "bounces",        "bounced files", "renders",      "render",       "mixdown", "mixdowns",
    "exported audio", "exports",       "consolidated", "freeze files", "stems"};

bool is_audio_folder_name(std::string_view name);

// The time of the newest take (session_save, bounce_export or
// manual_checkpoint) as an instant; nothing when there is no take or its time
// does not parse.
std::optional<Timestamp> newest_take_time(const std::vector<LedgerEntry>& entries);

// The audio files (wav, aiff, aif, flac, mp3, m4a, ogg in any letter case)
// directly in `folder` and in its matching subfolders (links followed, one
// level only) that were modified strictly after `since`, every one of them
// when `since` is absent. Full paths, sorted component by component. What
// can't be listed or looked at is left out; with `unreadable`, it is added
// there as met: the session folder or a matching subfolder that can't be
// listed, an entry named like one of them or like an audio file whose status
// can't be read.
std::vector<std::filesystem::path> find_changed_audio_files(
    const std::filesystem::path& folder, const std::optional<Timestamp>& since,
    std::vector<UnreadablePath>* unreadable = nullptr);

}  // namespace kestrove::gui
