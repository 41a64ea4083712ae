#pragma once
// The current user's well-known folders.

#include <filesystem>
#include <optional>

namespace kestrove {

// The user's profile (home) folder: $HOME when set and not empty, else the
// password database's entry for the current user. Nothing when neither gives
// an absolute path.
std::optional<std::filesystem::path> profile_folder();

// The per-user folder for application settings that follow the user:
// $XDG_CONFIG_HOME when it is an absolute path, else the profile's ".config".
std::optional<std::filesystem::path> roaming_app_data_folder();

// The user's desktop folder: XDG_DESKTOP_DIR from the user-dirs.dirs file in
// the settings folder ("$HOME/…" or an absolute path), else the profile
// folder. Nothing when that folder does not exist (or is not a folder).
std::optional<std::filesystem::path> desktop_folder();

}  // namespace kestrove
