#include "app/create_app.h"

#include <fcntl.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/utf8.h"
#include "platform/files.h"
#include "theme/fonts.h"
#include "theme/style.h"

namespace kestrove::gui {

namespace {

// Creates `path` with `data`, failing when anything already has that name.
// A failed write removes the partial file.
bool write_new_file(const std::filesystem::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, data).ok() && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return false;
  }
  (void)sync_dir(path.parent_path());
  return true;
}

std::optional<std::string> read_utf8(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

ThemesFile load_themes(const std::optional<std::filesystem::path>& folder) {
  std::string text(builtin_themes_text());
  if (folder) {
    const std::filesystem::path file = *folder / "themes.toml";
    std::error_code ec;
    (void)std::filesystem::symlink_status(file, ec);
    if (ec) {
      // No file yet (or it can't be looked at): write the built-in text, only
      // ever creating a new file, never replacing one.
      std::error_code ignored;
      std::filesystem::create_directories(*folder, ignored);
      write_new_file(file, builtin_themes_text());
    }
    if (auto user = read_utf8(file)) text = std::move(*user);
  }
  auto parsed = parse_themes_file(text);
  if (parsed.ok()) return std::move(parsed).value();
  // The user's file does not read: the built-in themes for this run.
  auto builtin = parse_themes_file(builtin_themes_text());
  if (!builtin.ok()) {
    std::fprintf(stderr, "bundled themes.toml must always parse: %s\n",
                 builtin.error().message.c_str());
    std::abort();
  }
  return std::move(builtin).value();
}

std::unique_ptr<App> create_app(const CreateAppOptions& options) {
  ImGuiIO& io = ImGui::GetIO();
  if (options.load_fonts && !load_fonts(*io.Fonts)) {
    std::fputs("bundled fonts must load\n", stderr);
    std::abort();
  }
  install_text_styles(ImGui::GetStyle());

  auto app = std::make_unique<App>();
  const RgbaImage logo = decode_logo();
  if (options.upload_texture) app->logo_texture = options.upload_texture(logo);

  const std::optional<std::filesystem::path> folder =
      options.settings_folder_override ? *options.settings_folder_override : settings_folder();
  app->settings_dir = folder;
  app->themes_file = load_themes(folder);
  app->app_config = folder ? load_app_config_from(*folder / "config.json") : AppConfig{};
  app->palette = resolve_theme(app->themes_file, app->app_config.theme_id);
  apply_palette(ImGui::GetStyle(), app->palette);
  return app;
}

}  // namespace kestrove::gui
