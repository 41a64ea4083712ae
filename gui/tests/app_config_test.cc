#include "app/app_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/create_app.h"
#include "theme/themes_file.h"

namespace kestrove::gui {
namespace {

TEST(AppConfig, ReadsObjectsAndArraysOrNothing) {
  AppConfig console;
  console.theme_id = "console";
  AppConfig follow;
  follow.follow_system = true;
  AppConfig console_follow = console;
  console_follow.follow_system = true;
  AppConfig full;
  full.theme_id = "midnight";
  full.mark_unsigned_in_sidebar = true;
  full.last_full_sweep = "2026-03-10T15:00:00+01:00";
  full.ignored_found_paths = {"/music/a", "/music/b"};

  struct Case {
    const char* text;
    std::optional<AppConfig> expected;
  };
  const Case cases[] = {
      {"{}", AppConfig{}},
      {" \r\n\t{} \n", AppConfig{}},
      {"{\"follow_system\": true}", follow},
      {"{\"theme_id\": \"console\"}", console},
      {"{\"theme_id\": \"console\", \"extra\": [1, 2, 3]}", console},
      {"[\"console\", true]", console_follow},
      {"[]", AppConfig{}},
      {"{\"theme_id\": \"midnight\", \"follow_system\": false, \"mark_unsigned_in_sidebar\": true,"
       " \"last_full_sweep\": \"2026-03-10T15:00:00+01:00\","
       " \"ignored_found_paths\": [\"/music/a\", \"/music/b\"]}",
       full},
      {"{\"last_full_sweep\": null}", AppConfig{}},
      // Invalid files: the defaults as a whole.
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{\"theme_id\": \"console\",}", std::nullopt},
      {"{\"theme_id\": \"console\", \"theme_id\": \"console\"}", std::nullopt},
      {"{\"theme_id\": null}", std::nullopt},
      {"{\"theme_id\": 3}", std::nullopt},
      {"{\"follow_system\": \"yes\"}", std::nullopt},
      {"{\"ignored_found_paths\": [\"/a\", 1]}", std::nullopt},
      {"[\"a\", false, false, null, [], 6]", std::nullopt},
      {"{} {}", std::nullopt},
      {"{\"theme_id\": \"\xff\"}", std::nullopt},
      {"\"console\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_app_config(c.text), c.expected);
  }
}

TEST(AppConfig, WritesFiveKeysPrettyWithoutFinalNewline) {
  EXPECT_EQ(app_config_text(AppConfig{}),
            "{\n"
            "  \"theme_id\": \"tape-room\",\n"
            "  \"follow_system\": false,\n"
            "  \"mark_unsigned_in_sidebar\": false,\n"
            "  \"last_full_sweep\": null,\n"
            "  \"ignored_found_paths\": []\n"
            "}");
  AppConfig c;
  c.ignored_found_paths = {"/a\\b", "/c"};
  c.last_full_sweep = "x";
  EXPECT_EQ(app_config_text(c),
            "{\n"
            "  \"theme_id\": \"tape-room\",\n"
            "  \"follow_system\": false,\n"
            "  \"mark_unsigned_in_sidebar\": false,\n"
            "  \"last_full_sweep\": \"x\",\n"
            "  \"ignored_found_paths\": [\n"
            "    \"/a\\\\b\",\n"
            "    \"/c\"\n"
            "  ]\n"
            "}");
}

// An ignored folder whose path is not UTF-8 can't be a JSON text: its bytes go
// in Base64 under a sixth key, written only when there is such a path, and
// come back byte for byte.
TEST(AppConfig, IgnoredPathsThatAreNotUtf8KeepTheirBytes) {
  AppConfig c;
  c.ignored_found_paths = {"/music/a", "/music/caf\xe9", "/music/b", "/x/\xff"};
  const std::string text = app_config_text(c);
  EXPECT_EQ(text,
            "{\n"
            "  \"theme_id\": \"tape-room\",\n"
            "  \"follow_system\": false,\n"
            "  \"mark_unsigned_in_sidebar\": false,\n"
            "  \"last_full_sweep\": null,\n"
            "  \"ignored_found_paths\": [\n"
            "    \"/music/a\",\n"
            "    \"/music/b\"\n"
            "  ],\n"
            "  \"ignored_found_path_bytes\": [\n"
            "    \"L211c2ljL2NhZuk=\",\n"
            "    \"L3gv/w==\"\n"
            "  ]\n"
            "}");
  const std::vector<std::filesystem::path> read_back = {"/music/a", "/music/b", "/music/caf\xe9",
                                                        "/x/\xff"};
  ASSERT_TRUE(parse_app_config(text).has_value());
  EXPECT_EQ(parse_app_config(text)->ignored_found_paths, read_back);

  struct Case {
    const char* text;
    std::optional<std::vector<std::filesystem::path>> paths;
  };
  const Case cases[] = {
      // Keys in either order give the same list.
      {"{\"ignored_found_path_bytes\": [\"L3gv/w==\"], \"ignored_found_paths\": [\"/a\"]}",
       std::vector<std::filesystem::path>{"/a", "/x/\xff"}},
      {"{\"ignored_found_paths\": [\"/a\"], \"ignored_found_path_bytes\": [\"L3gv/w==\"]}",
       std::vector<std::filesystem::path>{"/a", "/x/\xff"}},
      {"{\"ignored_found_path_bytes\": []}", std::vector<std::filesystem::path>{}},
      // Not Base64: the file is not valid, so the defaults are used as a whole.
      {"{\"ignored_found_path_bytes\": [\"L3gv/w\"]}", std::nullopt},
      {"{\"ignored_found_path_bytes\": \"L3gv/w==\"}", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    std::optional<std::vector<std::filesystem::path>> paths;
    if (auto parsed = parse_app_config(k.text)) paths = parsed->ignored_found_paths;
    EXPECT_EQ(paths, k.paths);
  }
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qc-gui-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void spit(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

using SettingsFiles = TempDir;

TEST_F(SettingsFiles, SaveCreatesTheFolderAndLoadReadsItBack) {
  const auto path = dir_ / "kestrove-gui" / "config.json";
  EXPECT_EQ(load_app_config_from(path), AppConfig{});  // missing file
  AppConfig c;
  c.theme_id = "acetate";
  c.follow_system = true;
  c.ignored_found_paths = {"/x"};
  save_app_config_to(path, c);
  EXPECT_EQ(load_app_config_from(path), c);
  EXPECT_EQ(slurp(path), app_config_text(c));
  // An invalid file reads as the defaults and is left as it is.
  spit(path, "{\"theme_id\": 1}");
  EXPECT_EQ(load_app_config_from(path), AppConfig{});
  EXPECT_EQ(slurp(path), "{\"theme_id\": 1}");
  // No temporary files are left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFiles, ThemesFileIsWrittenOnlyWhenMissing) {
  const auto folder = dir_ / "nested" / "kestrove-gui";
  const auto file = folder / "themes.toml";
  // First start: the folder is created and the built-in text written as is.
  ThemesFile first = load_themes(folder);
  EXPECT_EQ(slurp(file), std::string(builtin_themes_text()));
  EXPECT_EQ(first.themes.size(), 6u);

  // A user's file is read, never rewritten.
  std::string mine(builtin_themes_text());
  mine.replace(mine.find("default = \"tape-room\""), 21, "default = \"console\"");
  spit(file, mine);
  EXPECT_EQ(load_themes(folder).default_theme, "console");
  EXPECT_EQ(slurp(file), mine);

  // A broken file gives the built-in themes for this run and stays as it is.
  spit(file, "this is [not toml");
  const ThemesFile fallback = load_themes(folder);
  EXPECT_EQ(fallback.default_theme, "tape-room");
  EXPECT_EQ(fallback.themes.size(), 6u);
  EXPECT_EQ(slurp(file), "this is [not toml");

  // Not UTF-8: built-in themes, file untouched.
  spit(file, "default = \"\xff\"");
  EXPECT_EQ(load_themes(folder).themes.size(), 6u);
  EXPECT_EQ(slurp(file), "default = \"\xff\"");

  // Something that is not a file under that name is not replaced.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_EQ(load_themes(folder).themes.size(), 6u);
  EXPECT_TRUE(std::filesystem::is_directory(file));

  // No settings folder at all.
  EXPECT_EQ(load_themes(std::nullopt).themes.size(), 6u);
}

}  // namespace
}  // namespace kestrove::gui
