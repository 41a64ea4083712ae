#pragma once
// Start-up: fonts, spacing, the logo texture, the theme file, the settings
// file and the first palette, gathered into the App.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/logo.h"

namespace kestrove::gui {

// Uploads an RGBA image (linear filtering through mipmaps, clamped) and returns
// the texture; nothing when the renderer has no texture for it.
using TextureUploader = std::function<std::optional<Texture>(const RgbaImage&)>;

struct CreateAppOptions {
  TextureUploader upload_texture;  // may be empty: no logo texture then
  // Where themes.toml and config.json live; by default the roaming
  // application-data folder + "kestrove-gui". Empty optional = no folder.
  std::optional<std::optional<std::filesystem::path>> settings_folder_override;
  // Tests that share one built font atlas between contexts turn this off.
  bool load_fonts = true;
};

// Reads the theme file of the settings folder, writing the built-in text
// first when there is no file. Falls back to the built-in text when the file
// can't be read or parsed; the user's file is never rewritten.
ThemesFile load_themes(const std::optional<std::filesystem::path>& folder);

// Runs on the GUI thread with the toolkit context current, before the first
// frame. Writes no file except a missing themes.toml.
std::unique_ptr<App> create_app(const CreateAppOptions& options);

}  // namespace kestrove::gui
