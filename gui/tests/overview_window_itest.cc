// The overview and settings pages in the real program, under an X server of
// the test's own, over a store of sessions the test builds: the overview of
// an empty store, a typical one and one with every kind of attention row;
// "Check everything" pressed with the pointer, then its outcome on the status
// banner and in the store; the settings page in each built-in theme.
//
// Where to click is measured by laying the same window out headless with the
// program's fonts. Screenshots go to $QC_SCREENSHOT_DIR when it is set, to be
// looked at by eye.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_config.h"
#include "app/create_app.h"
#include "app/frame.h"
#include "app/header.h"
#include "app/logo.h"
#include "core/project_config.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "overview_fixture.h"
#include "stand_in_portal.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "window_tools.h"

extern char** environ;

namespace kestrove::gui {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kPatience = testing::kWindowPatience;

std::uint32_t rgb(Color c) {
  // The palette's colours here are opaque.
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

// Where things are on the screen, from the same window laid out headless.
struct Layout {
  ImVec2 check_everything;        // centre of the button
  ImVec2 settings_tile;           // centre of the header's gear tile
  ImVec2 stats_rule;              // a point on the rule above the stat tiles
  ImVec2 banner_min, banner_max;  // where the status banner's text goes
  std::map<std::string, ImRect> theme_cards;
  // Centre of the "Follow the system" tick box, with the settings page
  // scrolled to its bottom.
  ImVec2 follow_system_box;
  // A point of the button in the first theme card's miniature, which shows
  // that theme's accent whatever the theme in use.
  ImVec2 first_miniature_button;
};

ImVec2 centre(const ItemRecord& r) {
  return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
}

Layout measure_layout() {
  Layout out;
  Headless ui;
  CreateAppOptions options;
  options.load_fonts = false;
  options.settings_folder_override = std::optional<std::filesystem::path>();
  std::unique_ptr<App> app = create_app(options);
  app->overview_summary.emplace();
  for (int i = 0; i < 2; ++i) ui.frame([&] { update_app_frame(*app); });
  const ItemRecord* check = ui.log.find("check-everything");
  const ItemRecord* settings = ui.log.find("settings");
  const ItemRecord* rule = nullptr;
  for (const ItemRecord& r : ui.log.items) {
    if (r.kind == "rule" && r.id == "rule" && r.min.y > kBannerHeight + kHeaderHeight) {
      out.stats_rule = ImVec2(r.min.x + 40, r.min.y + 1);
      rule = &r;
      break;
    }
  }
  EXPECT_TRUE(check && settings && rule) << "the overview's layout could not be measured";
  if (check) out.check_everything = centre(*check);
  if (settings) out.settings_tile = centre(*settings);
  // The banner shows at the central panel's top, above the hero.
  out.banner_min = ImVec2(kSidebarWidth + 8, kBannerHeight + kHeaderHeight + 8);
  out.banner_max = ImVec2(1000, out.banner_min.y + 20);

  app->page = Page::settings();
  for (int i = 0; i < 2; ++i) ui.frame([&] { update_app_frame(*app); });
  for (const ItemRecord& r : ui.log.items) {
    if (r.kind == "card") out.theme_cards[r.id] = ImRect(r.min, r.max);
  }
  // Scrolled to the bottom, where the toggles show.
  ui.mouse_to(600, 500);
  ImGui::GetIO().MouseWheel = -100;
  ui.frame([&] { update_app_frame(*app); });
  ImGui::GetIO().MouseWheel = 0;
  ui.frame([&] { update_app_frame(*app); });
  if (const ItemRecord* box = ui.log.find("##follow-system")) out.follow_system_box = centre(*box);
  if (const auto first = out.theme_cards.find("tape-room"); first != out.theme_cards.end()) {
    const ImRect& card = first->second;
    const float content_h = card.GetHeight() - 28;
    out.first_miniature_button = ImVec2(card.Min.x + 14 + 50 * 0.85f,
                                        card.Min.y + 14 + (content_h - 66.3f) / 2 + 70 * 0.85f);
  }
  app.reset();
  EXPECT_TRUE(wait_for_jobs(10s)) << "the headless window's background work did not end";
  return out;
}

const Palette& theme(std::string_view id) {
  static std::map<std::string, Palette, std::less<>> palettes;
  auto it = palettes.find(id);
  if (it == palettes.end()) {
    it = palettes.emplace(std::string(id), resolve_theme(builtin_themes(), id)).first;
  }
  return it->second;
}

class OverviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QC_TEST_DISPLAY") == nullptr) {
      GTEST_SKIP() << "needs an X server of its own (scripts/isolated --display, OWN_DISPLAY in "
                      "CMakeLists.txt)";
    }
    layout_ = measure_layout();
  }
  void TearDown() override { stop(); }

  // Starts the program on the studio's store, with its own settings folder
  // holding `config_text`.
  void start(const std::string& config_text) {
    const auto settings = config_home() / "kestrove-gui";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "config.json") << config_text;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv(*e);
      if (kv.rfind("XDG_CONFIG_HOME=", 0) == 0 || kv.rfind("KESTROVE_HOME=", 0) == 0 ||
          kv.rfind("TZ=", 0) == 0) {
        continue;
      }
      env_text.push_back(kv);
    }
    env_text.push_back("XDG_CONFIG_HOME=" + config_home().string());
    env_text.push_back("KESTROVE_HOME=" + studio_.world.store().string());
    env_text.push_back("TZ=UTC");
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = QC_QUILLCAST_PATH;
    char* argv[] = {path.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    ASSERT_TRUE(wait_until([&] {
      wid_ = testing::capture_output("xdotool search --all --onlyvisible --pid " +
                                     std::to_string(pid_) +
                                     " --name '^Quillcast$' 2>/dev/null | head -n1");
      return !wid_.empty();
    })) << "no window titled \"Quillcast\" appeared within "
        << kPatience.count() << " s";
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  std::filesystem::path config_home() const { return studio_.world.dir() / "config"; }
  std::filesystem::path config_file() const {
    return config_home() / "kestrove-gui" / "config.json";
  }

  std::optional<RgbaImage> capture() {
    auto img = capture_window(wid_, studio_.world.dir() / "shot.png");
    if (!img || img->width < 1080 || img->height < 748) return std::nullopt;
    return img;
  }

  static std::uint32_t pixel(const RgbaImage& img, float x, float y) {
    const std::uint8_t* p =
        &img.pixels[(static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }

  // Waits until a screenshot passes `check`; fails the test naming `what`.
  std::optional<RgbaImage> wait_for_screen(const std::function<bool(const RgbaImage&)>& check,
                                           const std::string& what) {
    std::optional<RgbaImage> img;
    if (wait_until([&] {
          img = capture();
          return img && check(*img);
        })) {
      return img;
    }
    ADD_FAILURE() << "waited " << kPatience.count() << " s for " << what;
    keep_screenshot("failed");
    return std::nullopt;
  }

  // The overview once drawn in the theme and with its figures: the alpha
  // banner is in the theme's warning colour and the rule over the stat tiles
  // is there.
  std::optional<RgbaImage> wait_for_overview(const Palette& p) {
    return wait_for_screen(
        [&](const RgbaImage& img) {
          return pixel(img, 5, 5) == rgb(p.warn) &&
                 pixel(img, layout_.stats_rule.x, layout_.stats_rule.y) != rgb(p.ground);
        },
        "the overview's stat tiles");
  }

  // Keeps a copy of the window's picture for looking at by eye.
  void keep_screenshot(const std::string& name) {
    const char* dir = std::getenv("QC_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    std::system(("import -window " + wid_ + " " + (std::filesystem::path(dir) / name).string() +
                 ".png 2>/dev/null")
                    .c_str());
  }

  // Moves the pointer onto `at`, lets the window see it there, then clicks.
  void click(ImVec2 at) {
    const std::string where =
        " " + std::to_string(static_cast<int>(at.x)) + " " + std::to_string(static_cast<int>(at.y));
    ASSERT_EQ(std::system(("xdotool mousemove --window " + wid_ + where + " 2>/dev/null").c_str()),
              0);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(std::system(
                  ("xdotool mousemove --window " + wid_ + where + " click 1 2>/dev/null").c_str()),
              0);
  }

  // Clicks at `at` until a screenshot passes `check`: a window that has just
  // appeared may not take the first click (it has no input focus yet). For
  // clicks that do no harm when repeated.
  std::optional<RgbaImage> click_until(ImVec2 at,
                                       const std::function<bool(const RgbaImage&)>& check,
                                       const std::string& what) {
    std::optional<RgbaImage> img;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      click(at);
      const auto retry = std::chrono::steady_clock::now() + 3s;
      while (std::chrono::steady_clock::now() < retry) {
        img = capture();
        if (img && check(*img)) return img;
        std::this_thread::sleep_for(50ms);
      }
    }
    ADD_FAILURE() << "clicked at (" << at.x << ", " << at.y << ") for " << kPatience.count()
                  << " s without seeing " << what;
    return std::nullopt;
  }

  // Whether the settings page shows: the first theme card's miniature is
  // drawn.
  bool on_settings(const RgbaImage& img) const {
    return pixel(img, layout_.first_miniature_button.x, layout_.first_miniature_button.y) ==
           rgb(theme("tape-room").accent);
  }

  // Whether any pixel of the banner's strip has exactly the colour.
  bool banner_shows(const RgbaImage& img, Color color) const {
    for (float y = layout_.banner_min.y; y < layout_.banner_max.y; ++y) {
      for (float x = layout_.banner_min.x; x < layout_.banner_max.x; ++x) {
        if (pixel(img, x, y) == rgb(color)) return true;
      }
    }
    return false;
  }

  // A typical studio: four sessions with takes signed today and checked, one
  // whose project file was saved after its last take, and an untracked folder
  // beside them. The takes keep the times they were signed at, so their
  // histories verify.
  void typical_studio() {
    for (const char* name : {"Night Drive", "Harbour Lights", "Paper Moon", "Slow Burn"}) {
      const auto folder = studio_.add(name);
      write_text(folder / (std::string(name) + ".als"), "project");
      set_mtime(folder / (std::string(name) + ".als"), studio_.days_before(8));
      JobWorld::append_takes(folder, 2);
    }
    const auto changed = studio_.add("Glass House");
    JobWorld::append_takes(changed, 3);
    write_text(changed / "Glass House.rpp", "project");
    set_mtime(changed / "Glass House.rpp", studio_.days_before(-1.0 / 24));
    std::filesystem::create_directories(studio_.studio() / "Demo Sketches");
    write_text(studio_.studio() / "Demo Sketches" / "sketch.rpp", "x");
  }

  // One session for each kind of attention row.
  void every_kind_studio() {
    studio_.add("Failed Check");
    studio_.takes("Failed Check", {{3, {}}});
    studio_.verified("Failed Check", studio_.ago(2), false, "Problem found at save #1: bad hash");
    const auto gone = studio_.add("Gone Folder");
    std::filesystem::remove_all(gone);
    const auto changed = studio_.add("Changed Mix");
    studio_.takes("Changed Mix", {{5, {}}});
    write_text(changed / "Changed Mix.cpr", "project");
    set_mtime(changed / "Changed Mix.cpr", studio_.days_before(1));
    studio_.add("Never Checked");
    studio_.takes("Never Checked", {{40, {}}});
    studio_.verified("Never Checked", std::nullopt, std::nullopt, std::nullopt);
    studio_.add("No Backup");
    studio_.takes("No Backup", {{1, {}}});
    studio_.key("No Backup", studio_.ago(20), std::nullopt);
    studio_.add("Empty Session");
    studio_.registered("Empty Session", studio_.ago(5));
    std::filesystem::create_directories(studio_.studio() / "Untracked Song");
    write_text(studio_.studio() / "Untracked Song" / "mix.als", "x");
  }

  Studio studio_{now_timestamp()};
  Layout layout_;
  pid_t pid_ = -1;
  std::string wid_;
};

TEST_F(OverviewWindow, CheckEverythingFromTheOverviewShowsItsOutcomeAndRecordsIt) {
  typical_studio();
  ASSERT_NO_FATAL_FAILURE(start(R"({"theme_id": "tape-room"})"));
  const Palette& p = theme("tape-room");
  ASSERT_TRUE(wait_for_overview(p));
  keep_screenshot("overview-typical");

  // Clicked again while the check runs, the button is disabled; after it,
  // the outcome shows and no further click is made.
  const auto shown = click_until(
      layout_.check_everything, [&](const RgbaImage& img) { return banner_shows(img, p.accent); },
      "the check's outcome on the status banner");
  keep_screenshot("overview-after-check");
  ASSERT_TRUE(shown);

  // The store holds the outcome of each session's check, and the settings
  // the time of the full sweep.
  for (const char* name : {"Night Drive", "Glass House"}) {
    const auto file = studio_.store_dir(name) / "config.json";
    const ProjectConfig config = deserialize_project_config(read_text(file), file).value();
    EXPECT_EQ(config.verification_history.last_verified_ok, std::optional<bool>(true)) << name;
    ASSERT_TRUE(config.verification_history.last_verified_at) << name;
    EXPECT_LE(*local_day_number(*config.verification_history.last_verified_at), 0) << name;
  }
  EXPECT_NE(read_text(config_file()).find("\"last_full_sweep\": \""), std::string::npos)
      << read_text(config_file());
}

TEST_F(OverviewWindow, EveryKindOfAttentionAndTheEmptyStore) {
  // First an empty store: no registry at all.
  ASSERT_NO_FATAL_FAILURE(start(R"({"theme_id": "tape-room"})"));
  const Palette& p = theme("tape-room");
  ASSERT_TRUE(wait_for_overview(p));
  keep_screenshot("overview-empty");
  stop();

  every_kind_studio();
  ASSERT_NO_FATAL_FAILURE(start(R"({"theme_id": "tape-room"})"));
  ASSERT_TRUE(wait_for_overview(p));
  // The attention count is drawn in warn.
  const auto img = wait_for_screen(
      [&](const RgbaImage& shot) {
        for (float y = layout_.stats_rule.y; y < layout_.stats_rule.y + 90; ++y) {
          for (float x = layout_.stats_rule.x; x < 1040; ++x) {
            if (pixel(shot, x, y) == rgb(p.warn)) return true;
          }
        }
        return false;
      },
      "the attention count in the warning colour");
  keep_screenshot("overview-every-kind");
  EXPECT_TRUE(img);
}

TEST_F(OverviewWindow, SettingsPageInEachBuiltInTheme) {
  typical_studio();
  for (std::string_view id : kBuiltinThemeIds) {
    SCOPED_TRACE(std::string(id));
    ASSERT_NO_FATAL_FAILURE(start("{\"theme_id\": \"" + std::string(id) + "\"}"));
    const Palette& p = theme(id);
    ASSERT_TRUE(wait_for_overview(p));
    // The settings page: its header's rule, which the overview does not draw
    // at that height.
    ASSERT_TRUE(click_until(
        layout_.settings_tile,
        [&](const RgbaImage& img) {
          return pixel(img, 5, 40) == rgb(p.header) && on_settings(img);
        },
        "the settings page"));
    // The current theme's card shows its accent bar along its left edge.
    const auto card = layout_.theme_cards.find(std::string(id));
    ASSERT_NE(card, layout_.theme_cards.end());
    // A card below the window's edge is scrolled to.
    if (card->second.Max.y > 740) {
      ASSERT_TRUE(
          wait_for_screen([&](const RgbaImage& img) { return pixel(img, 5, 40) == rgb(p.header); },
                          "the header in the theme's colour"));
      ASSERT_EQ(std::system(("xdotool mousemove --window " + wid_ +
                             " 600 500 click --repeat 10 --delay 30 5 2>/dev/null")
                                .c_str()),
                0);
    }
    const auto shown = wait_for_screen(
        [&](const RgbaImage& img) {
          for (float y = 200; y < 745; ++y) {
            if (pixel(img, card->second.Min.x + 1, y) == rgb(p.accent)) return true;
          }
          return false;
        },
        "the settings page with the current theme marked");
    keep_screenshot("settings-" + std::string(id));
    EXPECT_TRUE(shown);
    stop();
  }
}

TEST_F(OverviewWindow, FollowingTheSystemTakesTheThemeTheDesktopPortalNames) {
  if (std::getenv("QC_TEST_BUS") == nullptr) {
    GTEST_SKIP() << "needs a session bus of its own (scripts/isolated --bus, OWN_BUS)";
  }
  kestrove::testing::StandInPortal portal;
  ASSERT_TRUE(portal.serving()) << "the stand-in portal is not on the bus: " << portal.problem();
  portal.scheme = 2;  // light
  const Palette& dark = theme("tape-room");
  const Palette& light = theme("studio-white");

  // Not following: the theme chosen stays. Ticking "Follow the system" on the
  // settings page takes the light theme and keeps the choice.
  ASSERT_NO_FATAL_FAILURE(start(R"({"theme_id": "tape-room"})"));
  ASSERT_TRUE(wait_for_overview(dark));
  ASSERT_TRUE(click_until(
      layout_.settings_tile, [&](const RgbaImage& img) { return on_settings(img); },
      "the settings page"));
  ASSERT_EQ(std::system(("xdotool mousemove --window " + wid_ +
                         " 600 500 click --repeat 30 --delay 20 5 2>/dev/null")
                            .c_str()),
            0);
  // A tick box toggles on every click: clicked again only while the
  // settings file says it is still unticked (it is saved in the frame of the
  // click).
  bool ticked = false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!ticked && std::chrono::steady_clock::now() < deadline) {
    click(layout_.follow_system_box);
    const auto retry = std::chrono::steady_clock::now() + 10s;
    while (!ticked && std::chrono::steady_clock::now() < retry) {
      ticked = load_app_config_from(config_file()).follow_system;
      if (!ticked) std::this_thread::sleep_for(50ms);
    }
  }
  ASSERT_TRUE(ticked) << "\"Follow the system\" was not ticked after clicking it for "
                      << kPatience.count() << " s";
  ASSERT_TRUE(
      wait_for_screen([&](const RgbaImage& img) { return pixel(img, 5, 5) == rgb(light.warn); },
                      "the light theme after ticking \"Follow the system\""));
  keep_screenshot("settings-following-light");
  EXPECT_TRUE(wait_until([&] {
    const AppConfig saved = load_app_config_from(config_file());
    return saved.follow_system && saved.theme_id == "studio-white";
  })) << read_text(config_file());

  // The desktop turns dark: the window follows without any input.
  portal.scheme = 1;
  EXPECT_TRUE(
      wait_for_screen([&](const RgbaImage& img) { return pixel(img, 5, 5) == rgb(dark.warn); },
                      "the dark theme after the desktop turned dark"));
  stop();

  // Started while following, it opens in the theme of the desktop's mode.
  portal.scheme = 2;
  ASSERT_NO_FATAL_FAILURE(start(R"({"theme_id": "tape-room", "follow_system": true})"));
  EXPECT_TRUE(wait_for_overview(light));
}

}  // namespace
}  // namespace kestrove::gui
