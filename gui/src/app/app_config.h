#pragma once
// The application's own settings, `config.json` in the settings folder
// `kestrove-gui` beside `themes.toml`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::gui {

struct AppConfig {
  std::string theme_id = "tape-room";
  bool follow_system = false;
  bool mark_unsigned_in_sidebar = false;
  std::optional<std::string> last_full_sweep;  // RFC 3339 text, not checked
  std::vector<std::string> ignored_found_paths;

  bool operator==(const AppConfig&) const = default;
};

// The settings folder: the roaming application-data folder + "kestrove-gui".
std::optional<std::filesystem::path> settings_folder();
// `config.json` in the settings folder, or nothing without one.
std::optional<std::filesystem::path> app_config_path();

// Reads a settings text; nothing when it is not a valid AppConfig (then the
// defaults are used as a whole).
std::optional<AppConfig> parse_app_config(std::string_view text);
// The pretty text written to the file: five keys in order, no final newline.
std::string app_config_text(const AppConfig& config);

// Never fails: a missing, unreadable or invalid file gives the defaults.
AppConfig load_app_config();
AppConfig load_app_config_from(const std::filesystem::path& path);
// Replaces the file atomically; failures are silent and leave the old file.
void save_app_config(const AppConfig& config);
void save_app_config_to(const std::filesystem::path& path, const AppConfig& config);

}  // namespace kestrove::gui
