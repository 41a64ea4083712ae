// The settings page headless, through the frame: the theme picker applies and
// saves each built-in theme at once and marks the one in use, following the
// system's light or dark mode reacts to the mode the desktop reports, the
// sidebar preference is stored, and the picker's cards for unusual theme
// files.

#include "views/settings_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/app_config.h"
#include "app/create_app.h"
#include "app/frame.h"
#include "harness.h"
#include "job_test_util.h"
#include "jobs/job_tracker.h"
#include "theme/style.h"
#include "views/page_layout.h"
#include "views/theme_picker.h"

namespace kestrove::gui {
namespace {

using testing::Headless;
using testing::read_text;
using namespace std::chrono_literals;

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qc-settings-page.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    set_system_mode(SystemMode::Unknown);
    CreateAppOptions options;
    options.load_fonts = false;
    options.settings_folder_override = std::optional<std::filesystem::path>(dir_);
    app_ = create_app(options);
    app_->overview_summary.emplace();  // nothing to read from a store
    app_->page = Page::settings();
    run();
  }
  void TearDown() override {
    app_.reset();
    EXPECT_TRUE(wait_for_jobs(10s)) << "background work still running";
    set_system_mode(SystemMode::Unknown);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  App& app() { return *app_; }
  std::filesystem::path config_file() const { return dir_ / "config.json"; }
  AppConfig saved() const { return load_app_config_from(config_file()); }

  void run() {
    ui_.frame([&] { update_app_frame(*app_); });
  }
  const ItemRecord& one(std::string_view id) const {
    const ItemRecord* r = ui_.log.find(id);
    if (r == nullptr) {
      ADD_FAILURE() << "nothing drawn as " << id;
      static const ItemRecord kNone;
      return kNone;
    }
    return *r;
  }
  // Clicks the item's centre: the press in one frame, the release in the
  // next, when the click takes effect.
  void click(std::string_view id) {
    ui_.click(one(id), [&] { run(); });
  }
  std::vector<ItemRecord> cards() const {
    std::vector<ItemRecord> out;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == "card") out.push_back(r);
    }
    return out;
  }
  // Ids of the cards marked as the theme in use.
  std::vector<std::string> current_cards() const {
    std::vector<std::string> out;
    for (const ItemRecord& r : cards()) {
      if (r.tooltip == kCurrentThemeHover) out.push_back(r.id);
    }
    return out;
  }

  Headless ui_{ImVec2(1080, 1600)};  // tall enough for every card
  std::filesystem::path dir_;
  std::unique_ptr<App> app_;
};

TEST_F(SettingsPage, ChoosingEachBuiltInThemeAppliesAndSavesItAtOnce) {
  std::vector<std::string> offered;
  for (const ItemRecord& r : cards()) offered.push_back(r.id);
  EXPECT_EQ(offered, (std::vector<std::string>{"tape-room", "studio-white", "console", "midnight",
                                               "patch-bay", "acetate"}));
  EXPECT_EQ(current_cards(), std::vector<std::string>{"tape-room"});
  EXPECT_NE(ui_.log.find("theme-current"), nullptr);

  for (std::size_t i = 0; i < std::size(kBuiltinThemeIds); ++i) {
    const std::string_view id = kBuiltinThemeIds[i];
    SCOPED_TRACE(std::string(id));
    const ThemeDef& def = app().themes_file.themes.at(std::string(id));
    (void)take_repaint_request();
    click(id);
    // What the click's frame drew before the change is in the old theme: the
    // window is drawn again without waiting for input.
    EXPECT_TRUE(take_repaint_request());
    EXPECT_EQ(app().palette.id, theme_name_hash(def.name));
    EXPECT_EQ(app().palette.is_light, def.mode == "light");
    EXPECT_EQ(app().app_config.theme_id, id);
    EXPECT_EQ(saved().theme_id, id);
    // The toolkit's own colours follow at once.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
              im_color(app().palette.ground));
    // The cards of the click's frame were drawn before it; the next frame
    // marks the new one.
    run();
    EXPECT_EQ(current_cards(), std::vector<std::string>{std::string(id)});
    const ItemRecord& mark = one("theme-current");
    const ItemRecord card = cards()[i];
    EXPECT_GT(mark.min.y, card.min.y);
    EXPECT_LT(mark.max.y, card.max.y);
    EXPECT_EQ(mark.color, app().palette.accent);
  }

  // The card already in use: applied and saved again.
  std::filesystem::remove(config_file());
  click("acetate");
  EXPECT_EQ(saved().theme_id, "acetate");
}

TEST_F(SettingsPage, FollowingTheSystemReactsToTheModeTheDesktopReports) {
  set_system_mode(SystemMode::Light);
  run();
  EXPECT_EQ(app().app_config.theme_id, "tape-room");  // not following yet
  ASSERT_EQ(one("##follow-system").text, "off");

  // Ticked: the light theme at once, in the frame of the click.
  click("##follow-system");
  EXPECT_TRUE(app().app_config.follow_system);
  EXPECT_EQ(app().app_config.theme_id, "studio-white");
  EXPECT_TRUE(app().palette.is_light);
  EXPECT_TRUE(saved().follow_system);
  EXPECT_EQ(saved().theme_id, "studio-white");
  run();
  EXPECT_EQ(one("##follow-system").text, "on");
  // No card is the current one while following, and each offers a switch.
  EXPECT_TRUE(current_cards().empty());
  for (const ItemRecord& r : cards()) EXPECT_EQ(r.tooltip, kSwitchThemeHover) << r.id;

  // The desktop turns dark.
  set_system_mode(SystemMode::Dark);
  run();
  EXPECT_EQ(app().app_config.theme_id, "tape-room");
  EXPECT_FALSE(app().palette.is_light);
  EXPECT_EQ(saved().theme_id, "tape-room");

  // Choosing a card ends following.
  click("console");
  EXPECT_FALSE(app().app_config.follow_system);
  EXPECT_FALSE(saved().follow_system);
  EXPECT_EQ(app().app_config.theme_id, "console");
  set_system_mode(SystemMode::Light);
  run();
  EXPECT_EQ(app().app_config.theme_id, "console");
  EXPECT_EQ(one("##follow-system").text, "off");

  // With no mode reported, ticking changes no theme but is stored.
  set_system_mode(SystemMode::Unknown);
  click("##follow-system");
  EXPECT_TRUE(saved().follow_system);
  EXPECT_EQ(app().app_config.theme_id, "console");
  // Unticking keeps the theme in use.
  click("##follow-system");
  EXPECT_FALSE(saved().follow_system);
  EXPECT_EQ(saved().theme_id, "console");
}

TEST_F(SettingsPage, MarkUnsignedWorkIsStoredAndReadBack) {
  EXPECT_EQ(one("##mark-unsigned").tooltip,
            "Not shown in the sidebar yet \u2014 this saves the preference for when it is (needs "
            "the same unsigned-work detection the Overview dashboard's attention queue will "
            "eventually use).");
  click("##mark-unsigned");
  EXPECT_TRUE(app().app_config.mark_unsigned_in_sidebar);
  EXPECT_TRUE(saved().mark_unsigned_in_sidebar);
  EXPECT_EQ(app().app_config.theme_id, "tape-room");
  click("##mark-unsigned");
  EXPECT_FALSE(saved().mark_unsigned_in_sidebar);

  // Unwritable settings: the box keeps its new state for this run.
  std::filesystem::remove(config_file());
  std::filesystem::create_directory(config_file());  // a folder where the file goes
  click("##mark-unsigned");
  EXPECT_TRUE(app().app_config.mark_unsigned_in_sidebar);
  run();
  EXPECT_EQ(one("##mark-unsigned").text, "on");
}

// The picker alone, over theme files of its own.
class ThemePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateAppOptions options;
    options.load_fonts = false;
    options.settings_folder_override = std::optional<std::filesystem::path>();
    app_ = create_app(options);
  }
  void draw(float width) {
    ui_.window_frame(
        [&] {
          ScopedTightSpacing tight;  // as on the settings page
          theme_picker(*app_, width);
        },
        ImVec2(0, 0), ImVec2(0, 0), ImVec2(width, 1500));
  }
  std::vector<ItemRecord> all(std::string_view kind_or_id) const {
    std::vector<ItemRecord> out;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == kind_or_id || r.id == kind_or_id) out.push_back(r);
    }
    return out;
  }
  void use(ThemesFile file, const std::string& id) {
    app_->themes_file = std::move(file);
    app_->app_config.theme_id = id;
    app_->palette = resolve_theme(app_->themes_file, id);
  }

  Headless ui_{ImVec2(1080, 1500)};
  std::unique_ptr<App> app_;
};

TEST_F(ThemePicker, OnlyBuiltInIdsTheFileDefinesInTheirOrder) {
  ThemesFile file = builtin_themes();
  ThemeDef own = file.themes.at("midnight");
  own.name = "My Own";
  file.themes.erase("console");
  file.themes.erase("tape-room");
  file.themes["aaa-mine"] = own;
  use(file, "aaa-mine");
  draw(800);
  std::vector<std::string> ids;
  for (const ItemRecord& r : all("card")) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"studio-white", "midnight", "patch-bay", "acetate"}));
  // A theme of its own in use: no card is current.
  for (const ItemRecord& r : all("card")) EXPECT_EQ(r.tooltip, kSwitchThemeHover);

  // None of the built-in ids: the caption alone.
  ThemesFile mine;
  mine.themes["aaa-mine"] = own;
  use(mine, "aaa-mine");
  draw(800);
  EXPECT_TRUE(all("card").empty());
  EXPECT_NE(ui_.log.find_text("THEME"), nullptr);
}

TEST_F(ThemePicker, ThemesAreRecognisedByTheirNames) {
  ThemesFile file = builtin_themes();
  file.themes.at("console").name = file.themes.at("midnight").name;
  use(file, "midnight");
  draw(800);
  std::vector<std::string> current;
  for (const ItemRecord& r : all("card")) {
    if (r.tooltip == kCurrentThemeHover) current.push_back(r.id);
  }
  EXPECT_EQ(current, (std::vector<std::string>{"console", "midnight"}));

  // An id the file lacks falls back to its default, whose card is current.
  use(builtin_themes(), "no-such-theme");
  draw(800);
  current.clear();
  for (const ItemRecord& r : all("card")) {
    if (r.tooltip == kCurrentThemeHover) current.push_back(r.id);
  }
  EXPECT_EQ(current, std::vector<std::string>{"tape-room"});
}

TEST_F(ThemePicker, CardMeasures) {
  use(builtin_themes(), "tape-room");
  draw(800);
  // A one-line description: the text is shorter than the miniature, so the
  // card is 66.3 + 28 high and the text centred beside it.
  const auto cards = all("card");
  const auto names = all("theme-name");
  const auto modes = all("theme-mode");
  const auto descriptions = all("theme-description");
  ASSERT_EQ(cards.size(), 6u);
  const float h0 = 19 + 12.5f + 6 + 12;  // one line of the 12-point description
  EXPECT_NEAR(cards[0].max.y - cards[0].min.y, 94.3f, 0.01f);
  EXPECT_FLOAT_EQ(names[0].min.x, cards[0].min.x + 221);
  EXPECT_NEAR(names[0].min.y, cards[0].min.y + 14 + (66.3f - h0) / 2, 0.01f);
  EXPECT_NEAR(modes[0].min.y, names[0].min.y + 19, 0.01f);
  EXPECT_NEAR(descriptions[0].min.y, names[0].min.y + 19 + 12.5f + 6, 0.01f);
  EXPECT_EQ(modes[0].text, "DARK");
  EXPECT_EQ(modes[1].text, "LIGHT");
  // Positions are whole points: the next card starts within a point of 8
  // below.
  EXPECT_NEAR(cards[1].min.y, cards[0].max.y + 8, 1.0f);

  // A long description grows the card; a narrow column still wraps at 80.
  ThemesFile file = builtin_themes();
  std::string longer;
  for (int i = 0; i < 40; ++i) longer += "ground ";
  file.themes.at("console").description = longer;
  use(file, "tape-room");
  draw(200);
  const auto narrow = all("theme-description");
  ASSERT_EQ(narrow.size(), 6u);
  EXPECT_LE(narrow[2].max.x - narrow[2].min.x, 80.5f);
  const auto narrow_cards = all("card");
  EXPECT_FLOAT_EQ(narrow_cards[2].max.y - narrow_cards[2].min.y,
                  19 + 12.5f + 6 + (narrow[2].max.y - narrow[2].min.y) + 28);
  EXPECT_FLOAT_EQ(narrow_cards[2].max.x - narrow_cards[2].min.x, 200);
}

TEST_F(SettingsPage, ANarrowPageHasColumnsOfNoWidth) {
  ui_.window_frame(
      [&] {
        show_settings_header(40, app().palette);
        settings_rule(40, app().palette);
        show_settings_body(40, app(), app().palette);
      },
      ImVec2(0, 0), ImVec2(0, 0), ImVec2(40, 1500));
  for (const ItemRecord& r : ui_.log.items) {
    if (r.kind == "rule" || r.kind == "card") {
      EXPECT_FLOAT_EQ(r.max.x, r.min.x) << r.id;
      EXPECT_FLOAT_EQ(r.min.x, 26) << r.id;
    }
  }
}

}  // namespace
}  // namespace kestrove::gui
