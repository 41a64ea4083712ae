/*
 * Drives the app's frames headlessly and judges them by the App's state, the log of drawn items
 * and the files in the settings folder. The fixture builds an App on a temporary folder; a test
 * sets fields, posts commands or clicks logged items, runs a frame, then looks items up in the log
 * by id or text. The log describes the frame just run, so a change of state needs another run
 * before its effect can be looked up. The system mode is shared by the whole process and outlives
 * an App, which is why the fixture resets it on both sides of a test.
 */
#include "app/frame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/create_app.h"
#include "app/header.h"
#include "harness.h"
#include "jobs/job_tracker.h"

namespace kestrove::gui {
namespace {

using testing::Headless;

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qc-gui-frame.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    set_system_mode(SystemMode::Unknown);
  }
  void TearDown() override {
    // Jobs are waited for before the folder goes, since one still running could use files in it.
    // The App is a local of the test body and is already destroyed here. EXPECT rather than ASSERT
    // lets the cleanup below run even after a timeout.
    EXPECT_TRUE(wait_for_jobs(std::chrono::seconds(10))) << "background work still running";
    set_system_mode(SystemMode::Unknown);
    // With an error code, a failed removal is ignored instead of throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::unique_ptr<App> make_app() {
    CreateAppOptions options;
    options.load_fonts = false;  // the harness's shared atlas holds them
    options.settings_folder_override = std::optional<std::filesystem::path>(folder());
    return create_app(options);
  }
  // A subfolder that the fixture doesn't create: whatever exists in it was put there by the app.
  std::filesystem::path folder() const { return dir_ / "kestrove-gui"; }

  void run(App& app) {
    ui_.frame([&] { update_app_frame(app); });
  }
  // Moves the pointer to the item's centre and clicks it over three frames.
  void click(App& app, const std::string& id) {
    // The position comes from the last frame's log, so a frame showing the item must have run
    // before. A failed ASSERT here leaves this helper, not the calling test.
    const ItemRecord* r = ui_.log.find(id);
    ASSERT_NE(r, nullptr) << id;
    ui_.click(*r, [&] { run(app); });
  }
  // A loaded session with two contributors, `name` being the last. The earlier one is there to
  // show that the header takes the name from the end of the list.
  static ProjectState session_of(const std::string& name) {
    ProjectState s;
    s.paths.folder = "/music/song";
    Contributor c;
    c.display_name = "Someone Earlier";
    s.manifest.contributors.push_back(c);
    c.display_name = name;
    s.manifest.contributors.push_back(c);
    return s;
  }

  Headless ui_;
  std::filesystem::path dir_;
};

// No frame is run: these are the values create_app alone leaves behind.
TEST_F(Frame, FirstStartState) {
  auto app = make_app();
  EXPECT_EQ(app->page, Page::overview());
  EXPECT_FALSE(app->status.has_value());
  EXPECT_EQ(app->job_kind, kNoJob);
  EXPECT_EQ(app->key_presence, kKeyUnknown);
  EXPECT_FALSE(app->about.about_open || app->help.help_open || app->rename.rename_open ||
               app->evidence_pack.evidence_pack_open || app->new_session.open ||
               app->keep_or_split.keep_or_split_open);
  EXPECT_TRUE(app->new_session.save_copies);
  EXPECT_TRUE(app->evidence_pack.pack_include_project_file &&
              app->evidence_pack.pack_include_audio && app->evidence_pack.pack_include_verify_txt);
  EXPECT_FALSE(app->overview_summary.has_value());
  EXPECT_FALSE(app->storage_report.has_value());
  EXPECT_FALSE(app->job_slot.holds_job());
  EXPECT_TRUE(std::holds_alternative<SessionNotLoaded>(app->session_state));
  EXPECT_TRUE(app->backup_key.backup_passphrase.empty() &&
              app->restore_key.restore_passphrase.empty());
  EXPECT_EQ(app->app_config, AppConfig{});
  // The palette is identified by the hash of the theme's display name, while the config names the
  // same theme by its id, "tape-room".
  EXPECT_EQ(app->palette.id, theme_name_hash("Tape Room"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "themes.toml"));
  // Starting up writes the themes file but no config; that one appears once a setting has changed,
  // as FollowsTheSystemModeWhenAsked shows.
  EXPECT_FALSE(std::filesystem::exists(folder() / "config.json"));
}

TEST_F(Frame, BannerAndHeaderLayout) {
  auto app = make_app();
  // Without a texture the logo takes its fallback drawing, which the empty text further down
  // checks.
  app->logo_texture.reset();
  run(*app);
  const ItemRecord* banner = ui_.log.find("ALPHA RELEASE \u2014 FOR TESTING ONLY");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->face, FontFace::ExtraBold);
  EXPECT_FLOAT_EQ(banner->font_size, 12);
  EXPECT_EQ(banner->color, (Color{255, 255, 255, 255}));
  // Centred in a window 1080 wide: 1080 / 2 = 540. The banner fills the 24 above the header strip,
  // hence a middle of 12 on the next line.
  EXPECT_NEAR((banner->min.x + banner->max.x) / 2, 540, 0.5f);
  EXPECT_NEAR((banner->min.y + banner->max.y) / 2, 12, 0.5f);

  // Header strip: y 24..87, items centred on 55.5.
  const ItemRecord* logo = ui_.log.find("logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_FLOAT_EQ(logo->min.x, 20);
  EXPECT_FLOAT_EQ(logo->max.x - logo->min.x, 51);
  EXPECT_FLOAT_EQ((logo->min.y + logo->max.y) / 2, 55.5f);
  EXPECT_EQ(logo->text, "");  // no texture: the outlined square

  const ItemRecord* help = ui_.log.find("help");
  ASSERT_NE(help, nullptr);
  // 1080 - 20, the same margin as the logo has on the left. The icons are placed from here
  // leftwards: help, settings, overview.
  EXPECT_FLOAT_EQ(help->max.x, 1060);
  EXPECT_EQ(help->tooltip, "How signing works");
  EXPECT_EQ(help->color, tint(app->palette.ink, 0.55f));
  const ItemRecord* settings = ui_.log.find("settings");
  EXPECT_FLOAT_EQ(settings->max.x, help->min.x - 12);  // item spacing 8 + 4
  EXPECT_EQ(settings->tooltip, "Appearance and settings");
  const ItemRecord* overview = ui_.log.find("overview");
  EXPECT_FLOAT_EQ(overview->max.x, settings->min.x - 12);
  EXPECT_EQ(overview->tooltip, "Everything that needs your attention, in one place.");
  EXPECT_EQ(overview->color, app->palette.accent);  // highlighted: overview page
  EXPECT_EQ(settings->color, tint(app->palette.ink, 0.55f));

  // The name is logged in four pieces because its capitals are larger and bolder than the rest;
  // the pieces must touch, as checked for "Q" and "UILL".
  for (const char* text : {"Q", "UILL", "C", "AST", "Signed history for your sessions",
                           "Show your work | Protect your art"}) {
    EXPECT_NE(ui_.log.find(text), nullptr) << text;
  }
  EXPECT_EQ(ui_.log.find("Q")->face, FontFace::ExtraBold);
  EXPECT_FLOAT_EQ(ui_.log.find("Q")->font_size, 22);
  EXPECT_EQ(ui_.log.find("AST")->face, FontFace::SemiBold);
  EXPECT_FLOAT_EQ(ui_.log.find("AST")->font_size, 19);
  EXPECT_FLOAT_EQ(ui_.log.find("UILL")->min.x, ui_.log.find("Q")->max.x);
  EXPECT_EQ(ui_.log.find("badge"), nullptr);
  EXPECT_EQ(ui_.log.find("Key missing"), nullptr);
}

TEST_F(Frame, BadgeAndKeyChip) {
  auto app = make_app();
  // A summary filled in by hand: the badge shows the length of its attention list, here 12, and an
  // empty list removes the badge instead of showing 0.
  app->overview_summary.emplace().attention.resize(12);
  run(*app);
  ASSERT_NE(ui_.log.find("badge"), nullptr);
  EXPECT_EQ(ui_.log.find("badge")->text, "12");
  app->overview_summary->attention.clear();
  run(*app);
  EXPECT_EQ(ui_.log.find("badge"), nullptr);

  // No chip without a loaded session, whatever the key presence says.
  app->key_presence = kKeyMissing;
  run(*app);
  EXPECT_EQ(ui_.log.find("Key missing"), nullptr);

  app->session_state = session_of("Ada Lovelace");
  run(*app);
  const ItemRecord* missing = ui_.log.find("Key missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->color, app->palette.warn);
  EXPECT_EQ(missing->tooltip,
            "No signing key for Ada Lovelace was found in this computer's secure storage \u2014 "
            "it may have been moved from a different machine. Use \u201cI lost my key\u201d on "
            "the session to start a new one.");
  EXPECT_NE(ui_.log.find("icon:Warning"), nullptr);
  EXPECT_LT(ui_.log.find("icon:Warning")->max.x, missing->min.x);

  // An unknown presence is shown like a present key, so the warning appears for kKeyMissing alone
  // and not while the answer is still open.
  for (std::uint8_t presence : {kKeyPresent, kKeyUnknown}) {
    app->key_presence = presence;
    run(*app);
    const ItemRecord* chip = ui_.log.find("Key on this machine \u00b7");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->color, app->palette.ok);
    const ItemRecord* name = ui_.log.find("Ada Lovelace");
    ASSERT_NE(name, nullptr);
    EXPECT_LT(chip->max.x, name->min.x);
    EXPECT_EQ(ui_.log.find("Key missing"), nullptr);
  }
}

TEST_F(Frame, HeaderNavigationAndHelp) {
  auto app = make_app();
  app->status = StatusLine{"Saved 1 file(s).", true, std::nullopt};
  run(*app);
  click(*app, "settings");
  EXPECT_EQ(app->page, Page::settings());
  EXPECT_FALSE(app->status.has_value());
  // A further frame, drawn from the start with the new page, gives the highlight to look at.
  run(*app);
  EXPECT_EQ(ui_.log.find("settings")->color, app->palette.accent);

  app->status = StatusLine{"x", false, std::nullopt};
  click(*app, "overview");
  EXPECT_EQ(app->page, Page::overview());
  EXPECT_FALSE(app->status.has_value());
  // Again while already on the overview: still clears the status.
  app->status = StatusLine{"x", false, std::nullopt};
  click(*app, "overview");
  EXPECT_FALSE(app->status.has_value());

  click(*app, "help");
  EXPECT_TRUE(app->help.help_open);
  run(*app);
  ASSERT_NE(ui_.log.find("How this works"), nullptr);
  EXPECT_FALSE(app->about.about_open);
  click(*app, "Close");
  EXPECT_FALSE(app->help.help_open);

  // Opened again from the header: Escape closes it once it is on top.
  click(*app, "help");
  run(*app);
  // Press and release get a frame apiece, so the app sees the key go down before it comes up.
  ui_.key_down(ImGuiKey_Escape, true);
  run(*app);
  ui_.key_down(ImGuiKey_Escape, false);
  run(*app);
  EXPECT_FALSE(app->help.help_open);
  // The header takes clicks again.
  click(*app, "settings");
  EXPECT_EQ(app->page, Page::settings());
}

TEST_F(Frame, AboutOpensOnlyOnTheCommand) {
  auto app = make_app();
  // Commands must match exactly: a capital letter or a trailing space makes them do nothing.
  post_app_command("About");
  post_app_command("about ");
  run(*app);
  EXPECT_FALSE(app->about.about_open);
  // Posted twice before one frame, the command still leaves the window open: it sets the flag and
  // doesn't toggle it.
  post_app_command("about");
  post_app_command("about");
  run(*app);
  EXPECT_TRUE(app->about.about_open);
  run(*app);
  for (const char* text :
       {"Version 0.1.0", "Show your work \u2014 Protect your art", "Quillcast"}) {
    EXPECT_NE(ui_.log.find(text), nullptr) << text;
  }
  const ItemRecord* privacy = ui_.log.find(
      "Privacy: zero network calls. Nothing about your sessions or signing key leaves this "
      "computer unless you choose to share an evidence pack yourself.");
  ASSERT_NE(privacy, nullptr);
  EXPECT_LE(privacy->max.x - privacy->min.x, 380);
  EXPECT_GT(privacy->max.y - privacy->min.y, 30);  // wrapped onto several lines
  click(*app, "Close");
  EXPECT_FALSE(app->about.about_open);
  EXPECT_FALSE(app->help.help_open);
}

TEST_F(Frame, FollowsTheSystemModeWhenAsked) {
  auto app = make_app();
  const auto config = folder() / "config.json";
  set_system_mode(SystemMode::Dark);
  run(*app);  // not following: nothing changes
  EXPECT_EQ(app->app_config.theme_id, "tape-room");
  EXPECT_FALSE(std::filesystem::exists(config));

  app->app_config.follow_system = true;
  set_system_mode(SystemMode::Light);
  run(*app);
  // The change of mode picks the theme, updates the palette and saves the config, all within one
  // frame.
  EXPECT_EQ(app->app_config.theme_id, "studio-white");
  EXPECT_TRUE(app->palette.is_light);
  ASSERT_TRUE(std::filesystem::exists(config));
  EXPECT_EQ(load_app_config_from(config).theme_id, "studio-white");
  // Frames after that write nothing.
  std::filesystem::remove(config);
  run(*app);
  EXPECT_FALSE(std::filesystem::exists(config));

  // An unknown mode keeps the theme last chosen instead of falling back to the dark one.
  set_system_mode(SystemMode::Unknown);
  run(*app);
  EXPECT_EQ(app->app_config.theme_id, "studio-white");
  set_system_mode(SystemMode::Dark);
  run(*app);
  EXPECT_EQ(app->app_config.theme_id, "tape-room");
  EXPECT_FALSE(app->palette.is_light);
}

TEST_F(Frame, IdleFrameAsksForNoRepaint) {
  auto app = make_app();
  // The first frames wait for the overview summary from its worker.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The summary arrives from another thread, so frames are run until it is there; the deadline
  // turns a stuck worker into a failure instead of a hang.
  while (!app->overview_summary) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited 10 s for the summary";
    run(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  (void)take_repaint_request();
  // The request left by the waiting frames was taken just above, so this result speaks for the
  // idle frame alone.
  run(*app);
  EXPECT_FALSE(take_repaint_request());
  // The counterpart: a frame that opens a window must leave a request, or nothing would prompt the
  // next drawing.
  post_app_command("about");
  run(*app);
  EXPECT_TRUE(take_repaint_request());
}

}  // namespace
}  // namespace kestrove::gui
