/*
 * Reads the application's settings from JSON and writes them back. Loading runs from the folder
 * lookup through the file and the UTF-8 check to the parser, and a failure at any of these steps
 * ends in a default AppConfig, never a half-read one. Saving goes the other way and is skipped
 * when there is no settings folder. The key names stand both in kFields and in app_config_text, so
 * a new setting has to be added to both, and to read_config.
 */
#include "app/app_config.h"

#include <array>
#include <system_error>

#include "core/json.h"
#include "core/path_bytes.h"
#include "core/utf8.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace kestrove::gui {

namespace {

// A key's position here is the index read_config switches on: "last_full_sweep" is entry 3 and is
// read by case 3. Moving an entry without its case would read a value into the wrong member.
constexpr std::array<FieldSpec, 6> kFields{{
    {"theme_id", FieldPresence::Default},
    {"follow_system", FieldPresence::Default},
    {"mark_unsigned_in_sidebar", FieldPresence::Default},
    {"last_full_sweep", FieldPresence::Default},
    {"ignored_found_paths", FieldPresence::Default},
    {"ignored_found_path_bytes", FieldPresence::Default},
}};
constexpr StructSpec kSpec{"AppConfig", kFields};

JsonStatus read_config(JsonReader& r, AppConfig& out) {
  return r.read_struct(kSpec, [&out](size_t index, JsonReader& fr) -> JsonStatus {
    switch (index) {
      case 0: {
        KS_ASSIGN_OR_RETURN(out.theme_id, fr.read_string());
        return {};
      }
      case 1: {
        KS_ASSIGN_OR_RETURN(out.follow_system, fr.read_bool());
        return {};
      }
      case 2: {
        KS_ASSIGN_OR_RETURN(out.mark_unsigned_in_sidebar, fr.read_bool());
        return {};
      }
      case 3: {
        // The value may be null or a string, so null has to be ruled out before read_string.
        KS_ASSIGN_OR_RETURN(const bool is_null, fr.read_null_if_present());
        if (is_null) {
          out.last_full_sweep.reset();
          return {};
        }
        KS_ASSIGN_OR_RETURN(out.last_full_sweep, fr.read_string());
        return {};
      }
      case 4: {
        // The texts go first, whichever of the two keys the file gives first.
        KS_ASSIGN_OR_RETURN(std::vector<std::string> texts, fr.read_string_list());
        // Put in front, while the decoded paths below go at the end. If the file gives the encoded
        // path X first and then the texts a and b, the list is still a, b, X.
        out.ignored_found_paths.insert(out.ignored_found_paths.begin(), texts.begin(), texts.end());
        return {};
      }
      // Index 5, the encoded paths.
      default: {
        KS_ASSIGN_OR_RETURN(std::vector<std::string> encoded, fr.read_string_list());
        for (const std::string& e : encoded) {
          // A single entry that can't be decoded fails the whole parse, so the other settings fall
          // back to their defaults as well.
          KS_ASSIGN_OR_RETURN(std::string bytes, decode_path_bytes(e, "ignored_found_path_bytes"));
          out.ignored_found_paths.emplace_back(std::move(bytes));
        }
        return {};
      }
    }
  });
}

}  // namespace

std::optional<std::filesystem::path> settings_folder() {
  auto roaming = roaming_app_data_folder();
  if (!roaming) return std::nullopt;
  return *roaming / "kestrove-gui";
}

std::optional<std::filesystem::path> app_config_path() {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  return *folder / "config.json";
}

std::optional<AppConfig> parse_app_config(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  auto parsed = parse_json_text<AppConfig>(text, read_config);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

std::string app_config_text(const AppConfig& config) {
  JsonWriter w(JsonWriter::Style::Pretty);
  w.begin_object();
  w.member_string("theme_id", config.theme_id);
  w.key("follow_system");
  w.boolean(config.follow_system);
  w.key("mark_unsigned_in_sidebar");
  w.boolean(config.mark_unsigned_in_sidebar);
  w.key("last_full_sweep");
  w.opt_string(config.last_full_sweep);
  std::vector<std::string> texts;
  std::vector<std::string> encoded;
  for (const std::filesystem::path& p : config.ignored_found_paths) {
    // A value comes back only for a path that is not UTF-8, and each path goes into exactly one
    // list. Order is kept within a list but not across them: X, a with X encoded is read back as
    // a, X.
    if (auto bytes = path_bytes_base64(p.native())) {
      encoded.push_back(std::move(*bytes));
    } else {
      texts.push_back(p.native());
    }
  }
  w.key("ignored_found_paths");
  w.string_list(texts);
  // Only paths that are not UTF-8 need the sixth key; without them the file
  // keeps its five.
  if (!encoded.empty()) {
    w.key("ignored_found_path_bytes");
    w.string_list(encoded);
  }
  w.end_object();
  return w.take();
}

AppConfig load_app_config_from(const std::filesystem::path& path) {
  auto text = read_file(path);
  // A missing file, as on a first start, is treated just like an unreadable one.
  if (!text.ok()) return AppConfig{};
  return parse_app_config(*text).value_or(AppConfig{});
}

AppConfig load_app_config() {
  auto path = app_config_path();
  if (!path) return AppConfig{};
  return load_app_config_from(*path);
}

void save_app_config_to(const std::filesystem::path& path, const AppConfig& config) {
  // With an error code, create_directories reports a file-system failure there instead of
  // throwing.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the write
  (void)write_file_atomic(path, app_config_text(config));
}

void save_app_config(const AppConfig& config) {
  auto path = app_config_path();
  if (!path) return;
  save_app_config_to(*path, config);
}

}  // namespace kestrove::gui
