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
  // Found folders hidden for good, byte for byte. In the file, paths that are
  // UTF-8 are texts of ignored_found_paths; any other path is the Base64 of
  // its bytes in ignored_found_path_bytes, a key written only when needed.
  std::vector<std::filesystem::path> ignored_found_paths;

  bool operator==(const AppConfig&) const = default;
};

// The settings folder: the roaming application-data folder + "kestrove-gui".
std::optional<std::filesystem::path> settings_folder();
// `config.json` in the settings folder, or nothing without one.
std::optional<std::filesystem::path> app_config_path();

// Reads a settings text; nothing when it is not a valid AppConfig (then the
// defaults are used as a whole).
std::optional<AppConfig> parse_app_config(std::string_view text);
// The pretty text written to the file: five keys in order (a sixth for paths
// that are not UTF-8), no final newline.
std::string app_config_text(const AppConfig& config);

// Never fails: a missing, unreadable or invalid file gives the defaults.
AppConfig load_app_config();
AppConfig load_app_config_from(const std::filesystem::path& path);
// Replaces the file atomically; failures are silent and leave the old file.
void save_app_config(const AppConfig& config);
void save_app_config_to(const std::filesystem::path& path, const AppConfig& config);

}  // namespace kestrove::gui
