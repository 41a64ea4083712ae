// The overview page headless: the stat tiles' figures and words, the cards in
// one column or two, the attention rows, the storage bar, the found folders'
// buttons, and, through the frame over a store of sessions, "Check
// everything" and "Ignore" with what follows them.

#include "views/overview/overview_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "app/app_config.h"
#include "app/create_app.h"
#include "app/frame.h"
#include "app/job_results.h"
#include "core/registry_ops.h"
#include "dialogs/dialog_state.h"
#include "harness.h"
#include "icons/icons.h"
#include "jobs/job_tracker.h"
#include "overview_fixture.h"
#include "theme/style.h"
#include "views/overview/found_folders_card.h"
#include "views/overview/needs_attention_card.h"
#include "views/overview/this_month_card.h"

namespace kestrove::gui {
namespace {

using namespace testing;
using namespace std::chrono_literals;

AttentionItem attention(AttentionKind kind, std::string name, std::string detail = "Short.") {
  AttentionItem it;
  it.kind = kind;
  it.urgent = kind == AttentionKind::FailedLastCheck || kind == AttentionKind::FolderMissing;
  it.project_path = "/music/" + name;
  it.name = std::move(name);
  it.title_suffix = " has no takes yet";
  it.age = "3 days";
  it.detail = std::move(detail);
  it.meta = "Never checked.";
  return it;
}

TEST(OverviewStatTiles, FiguresAndTheirWords) {
  OverviewSummary s;
  s.sessions_tracked = 3;
  s.sessions_signed_this_month = 2;
  s.coverage = Coverage{3, 5};
  auto tiles = overview_stat_tiles(s);
  EXPECT_EQ(tiles[0], (StatTile{"3", "2 signed something this month", "SESSIONS TRACKED", false}));
  EXPECT_EQ(tiles[1], (StatTile{"60%", "3 of 5 session folders found", "COVERAGE", false}));
  EXPECT_EQ(tiles[2], (StatTile{"00", "nothing found, from what this pass can check",
                                "NEEDS ATTENTION", false}));
  EXPECT_EQ(tiles[3], (StatTile{"0 B", "\u2014 free on this disk", "SIGNED HISTORY", false}));

  const std::string none = "Not available yet \u2014 no session folders to compare against";
  struct CoverageCase {
    std::optional<Coverage> coverage;
    std::string value, sub_line;
  };
  for (const auto& c : std::vector<CoverageCase>{
           {Coverage{2, 3}, "66%", "2 of 3 session folders found"},
           {Coverage{0, 4}, "0%", "0 of 4 session folders found"},
           {Coverage{0, 0}, "\u2014", none},
           {std::nullopt, "\u2014", none},
           {Coverage{~0ull, ~0ull}, "100%",
            "18446744073709551615 of 18446744073709551615 session folders found"},
       }) {
    s.coverage = c.coverage;
    tiles = overview_stat_tiles(s);
    EXPECT_EQ(tiles[1].value, c.value);
    EXPECT_EQ(tiles[1].sub_line, c.sub_line);
  }

  s.attention = {attention(AttentionKind::FolderMissing, "A"),
                 attention(AttentionKind::NoTakesYet, "B"),
                 attention(AttentionKind::KeyNotBackedUp, "C")};
  tiles = overview_stat_tiles(s);
  EXPECT_EQ(tiles[2].value, "03");
  EXPECT_EQ(tiles[2].sub_line, "1 urgent, 2 worth a look");
  EXPECT_TRUE(tiles[2].highlighted);
  s.attention = {attention(AttentionKind::NoTakesYet, "B"),
                 attention(AttentionKind::KeyNotBackedUp, "C")};
  EXPECT_EQ(overview_stat_tiles(s)[2].sub_line, "0 urgent, 2 worth a look");
  s.attention.assign(120, attention(AttentionKind::NoTakesYet, "D"));
  EXPECT_EQ(overview_stat_tiles(s)[2].value, "120");

  for (const auto& [audio, project, ledger, text] :
       std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::string>>{
           {0, 0, 1023, "1023 B"},
           {1000, 24, 0, "1.0 KB"},
           {0, 1536, 0, "1.5 KB"},
           {1048575, 0, 0, "1024.0 KB"},
           {1048000, 500, 76, "1.0 MB"},
           {~0ull, 5, 5, "16777216.0 TB"},  // the sum stops at the largest count
       }) {
    s.audio_bytes = audio;
    s.project_bytes = project;
    s.ledger_bytes = ledger;
    EXPECT_EQ(overview_stat_tiles(s)[3].value, text);
  }
}

TEST(ThisMonth, LongestUnsignedStretchWording) {
  EXPECT_EQ(longest_unsigned_text(std::nullopt), "\u2014");
  EXPECT_EQ(longest_unsigned_text(LongestUnsigned{"Kilo", 1}), "1 day \u00b7 Kilo");
  EXPECT_EQ(longest_unsigned_text(LongestUnsigned{"Kilo", 0}), "0 days \u00b7 Kilo");
  EXPECT_EQ(longest_unsigned_text(LongestUnsigned{"Kilo", 40}), "40 days \u00b7 Kilo");
}

// The dashboard drawn on its own in a window whose available width is W0.
class OverviewCards : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qc-overview-cards.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    CreateAppOptions options;
    options.load_fonts = false;
    options.settings_folder_override = std::optional<std::filesystem::path>(dir_);
    app_ = create_app(options);
    app_->overview_summary.emplace();
  }
  void TearDown() override {
    app_.reset();
    EXPECT_TRUE(wait_for_jobs(10s)) << "background work still running";
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  OverviewSummary& summary() { return *app_->overview_summary; }

  void draw(float page_width, float height = 2000) {
    ui_.window_frame(
        [&] {
          show_overview_dashboard(app_->palette, page_width, *app_);
          end_y_ = ImGui::GetCursorScreenPos().y;
        },
        ImVec2(0, 0), ImVec2(0, 0), ImVec2(page_width, height));
  }

  std::vector<ItemRecord> all(std::string_view id) const {
    std::vector<ItemRecord> out;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.id == id) out.push_back(r);
    }
    return out;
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
  // The storage card's top rule: the first rule after the tile strip's two.
  const ItemRecord& storage_rule() const {
    int seen = 0;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == "rule" && ++seen == 3) return r;
    }
    ADD_FAILURE() << "the storage card's rule was not drawn";
    static const ItemRecord kNone;
    return kNone;
  }

  void click_at(ImVec2 at, float page_width) {
    ui_.click_at(at, [&] { draw(page_width); });
  }
  static ImVec2 centre(const ItemRecord& r) {
    return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
  }

  Headless ui_{ImVec2(1400, 2000)};
  float end_y_ = 0;  // where the dashboard ended, last drawn
  std::filesystem::path dir_;
  std::unique_ptr<App> app_;
};

TEST_F(OverviewCards, OneOrTwoColumnsByWidth) {
  summary().attention = {attention(AttentionKind::NoTakesYet, "Alpha")};
  summary().found_folders = {
      FoundSessionFolder{"/music/Beta", "Beta", "Just now", "Reaper", "/music/Beta"}};

  draw(686);  // content 634: two columns
  const ItemRecord row = one("attention-row");
  EXPECT_FLOAT_EQ(row.min.x, 26);
  EXPECT_FLOAT_EQ(row.max.x - row.min.x, 320);
  const ItemRecord rule = storage_rule();
  EXPECT_FLOAT_EQ(rule.min.x, 26 + 320 + 22);
  EXPECT_FLOAT_EQ(rule.max.x - rule.min.x, 292);
  // The side column starts level with the main one.
  EXPECT_FLOAT_EQ(rule.min.y, one("NEEDS YOUR ATTENTION").min.y);
  // Four tiles, each a quarter of the content width, three separators.
  const auto seps = all("tile-separator");
  ASSERT_EQ(seps.size(), 3u);
  EXPECT_FLOAT_EQ(seps[0].min.x, 26 + 158.5f);
  EXPECT_FLOAT_EQ(seps[2].min.x, 26 + 3 * 158.5f + 2);
  EXPECT_FLOAT_EQ(one("SESSIONS TRACKED").min.x, 26);
  EXPECT_GT(one("COVERAGE").min.x, seps[0].max.x);

  draw(685);  // content 633: one column, cards one under the other
  EXPECT_FLOAT_EQ(one("attention-row").max.x - one("attention-row").min.x, 633);
  const ItemRecord single_rule = storage_rule();
  EXPECT_FLOAT_EQ(single_rule.min.x, 26);
  EXPECT_FLOAT_EQ(single_rule.max.x - single_rule.min.x, 633);
  EXPECT_GT(single_rule.min.y, one("Start signing").max.y);
  EXPECT_GT(one("THIS MONTH").min.y, one("Trim old audio\u2026").max.y);

  draw(40);  // no room at all: zero-width tiles and column, nothing negative
  EXPECT_FLOAT_EQ(one("attention-row").max.x, one("attention-row").min.x);
  for (const ItemRecord& r : ui_.log.items) {
    EXPECT_GE(r.max.x, r.min.x) << r.id;
  }
}

TEST_F(OverviewCards, AttentionRowsIconsHeightsHoverAndClick) {
  const std::string long_detail(600, 'x');
  std::string wrapping;
  for (int i = 0; i < 60; ++i) wrapping += "word ";
  summary().attention = {attention(AttentionKind::FailedLastCheck, "Foxtrot"),
                         attention(AttentionKind::NoTakesYet, "Charlie"),
                         attention(AttentionKind::KeyNotBackedUp, "Hotel", wrapping),
                         attention(AttentionKind::NoTakesYet, "A very long session name indeed")};
  summary().attention[1].detail.clear();
  draw(686);

  const auto rows = all("attention-row");
  const auto icons = all("attention-icon");
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(icons.size(), 4u);
  const Palette& p = app_->palette;
  EXPECT_EQ(icons[0].text, icon_name(IconKind::Warning));
  EXPECT_EQ(icons[0].color, p.warn);
  EXPECT_EQ(icons[1].text, icon_name(IconKind::ShieldCheck));
  EXPECT_EQ(icons[1].color, p.accent);
  EXPECT_EQ(rows[0].text, "Foxtrot has no takes yet");
  EXPECT_EQ(rows[0].tooltip, "Never checked.");

  // Title 14 + 4 + one line of detail (12.5) is above 26: the row is 30.5 +
  // 24 high. Without a detail the content (14 + 4) is below 26: 50 high, the
  // text centred beside the tile.
  EXPECT_FLOAT_EQ(rows[0].max.y - rows[0].min.y, 14 + 4 + 12.5f + 24);
  EXPECT_FLOAT_EQ(rows[1].max.y - rows[1].min.y, 50);
  const auto names = all("attention-name");
  EXPECT_FLOAT_EQ(names[1].min.y, rows[1].min.y + 12 + (26 - (14 + 4)) / 2.0f);
  // A detail wrapping to several lines makes its row taller by those lines.
  const auto details = all("attention-detail");
  ASSERT_EQ(details.size(), 3u);  // the empty one draws nothing
  const float lines = (details[1].max.y - details[1].min.y) / 12.5f;
  EXPECT_GE(lines, 3);
  EXPECT_FLOAT_EQ(rows[2].max.y - rows[2].min.y, 14 + 4 + lines * 12.5f + 24);
  EXPECT_LE(details[1].max.x, rows[2].min.x + 38 + (320 - 50));
  // The suffix follows the name, and the age 8 points after the suffix, 1 lower.
  const auto suffixes = all("attention-suffix");
  const auto ages = all("attention-age");
  EXPECT_FLOAT_EQ(suffixes[3].min.x, names[3].max.x);
  EXPECT_FLOAT_EQ(ages[3].min.x, suffixes[3].max.x + 8);
  EXPECT_FLOAT_EQ(ages[3].min.y, names[3].min.y + 1);

  // A click opens the session and clears the status line.
  app_->status = StatusLine{"Earlier", true, std::nullopt};
  click_at(centre(rows[1]), 686);
  EXPECT_EQ(app_->page, Page::session("/music/Charlie"));
  EXPECT_FALSE(app_->status.has_value());
}

TEST_F(OverviewCards, AnEmptySummaryShowsTheQuietTexts) {
  draw(828);
  EXPECT_NE(ui_.log.find_text(kNothingNeedsYouText), nullptr);
  // Key-backup reminders are rows of this card, not a promise for later.
  EXPECT_EQ(
      ui_.log.find_text("Also planned here: key-backup reminders \u2014 not implemented yet."),
      nullptr);
  EXPECT_NE(ui_.log.find_text(kNothingFoundText), nullptr);
  EXPECT_EQ(ui_.log.find("Start signing"), nullptr);
  EXPECT_EQ(ui_.log.find("attention-row"), nullptr);
  // This month: zeros and a dash, right-aligned against the card's edge.
  const ItemRecord rule = storage_rule();
  const float month_top = one("THIS MONTH").max.y;
  std::vector<std::string> values;
  for (const ItemRecord& r : ui_.log.items) {
    if (r.kind != "label" || r.min.y < month_top || r.min.x < rule.min.x + 150) continue;
    values.push_back(r.text);
    EXPECT_FLOAT_EQ(r.max.x, rule.max.x) << r.text;
  }
  EXPECT_EQ(values, (std::vector<std::string>{"0", "\u2014", "0"}));
  // Storage: 0 B everywhere and one bar over the whole width in ink × 0.08.
  const ItemRecord bar = one("storage-bar-empty");
  EXPECT_FLOAT_EQ(bar.max.x - bar.min.x, 292);
  EXPECT_FLOAT_EQ(bar.max.y - bar.min.y, 8);
  EXPECT_EQ(bar.color, tint(app_->palette.ink, 0.08f));
  int zeros = 0;
  for (const ItemRecord& r : ui_.log.items) zeros += r.text == "0 B" ? 1 : 0;
  EXPECT_EQ(zeros, 1 + 1 + 3);  // the tile, the total and the three rows
}

TEST_F(OverviewCards, StorageBarSharesRowsAndTheTrimButton) {
  summary().audio_bytes = 3 << 20;
  summary().project_bytes = 1 << 20;
  draw(686);
  const Palette& p = app_->palette;
  const ItemRecord audio = one("Snapshot audio");
  ASSERT_EQ(audio.kind, "bar");
  EXPECT_FLOAT_EQ(audio.max.x - audio.min.x, 0.75f * 292);
  EXPECT_EQ(audio.color, p.accent);
  const ItemRecord project =
      *std::find_if(ui_.log.items.begin(), ui_.log.items.end(),
                    [](const ItemRecord& r) { return r.kind == "bar" && r.id == "Project files"; });
  EXPECT_FLOAT_EQ(project.min.x, audio.max.x);
  EXPECT_FLOAT_EQ(project.max.x - project.min.x, 0.25f * 292);
  EXPECT_EQ(project.color, tint(p.ink, 0.5f));
  EXPECT_NE(ui_.log.find_text("4.0 MB"), nullptr);
  EXPECT_NE(ui_.log.find_text("3.0 MB"), nullptr);
  EXPECT_NE(ui_.log.find_text("1.0 MB"), nullptr);

  // Each category row carries its hover text across the whole row.
  for (const ItemRecord& r : ui_.log.items) {
    if (r.kind == "row" && r.id == "Ledgers & signatures") {
      EXPECT_EQ(r.tooltip, "The proof itself. Never trimmed.");
      EXPECT_FLOAT_EQ(r.max.x - r.min.x, 292);
    }
  }
  // The trim button is disabled, keeps its hover text, and a click does
  // nothing.
  const ItemRecord trim = one("Trim old audio\u2026");
  EXPECT_FALSE(trim.enabled);
  EXPECT_EQ(trim.tooltip,
            "Open a session's own Storage & retention to trim it \u2014 a cross-project trim "
            "isn't implemented yet.");
  const OverviewSummary before = summary();
  click_at(centre(trim), 686);
  EXPECT_EQ(summary(), before);
  EXPECT_EQ(app_->page, Page::overview());
}

TEST_F(OverviewCards, FoundFolderRowsAndStartSigning) {
  summary().found_folders = {
      FoundSessionFolder{"/music/Alpha", "Alpha", "Just now", std::nullopt, "/music/Alpha"},
      FoundSessionFolder{"/music/Beta", "Beta", "2 hours ago", "Ableton Live", "/music/Beta"},
  };
  draw(828);  // a main column of 462
  EXPECT_NE(ui_.log.find_text("/music/Alpha \u00b7 touched Just now"), nullptr);
  EXPECT_NE(ui_.log.find_text("ABLETON LIVE"), nullptr);
  EXPECT_EQ(ui_.log.find_text("REAPER"), nullptr);
  const auto starts = all("Start signing");
  const auto ignores = all("Ignore");
  ASSERT_EQ(starts.size(), 2u);
  // The buttons end at the column's right edge, 8 points apart.
  EXPECT_FLOAT_EQ(ignores[0].max.x, 26 + 462);
  EXPECT_FLOAT_EQ(ignores[0].min.x, starts[0].max.x + 8);
  EXPECT_EQ(starts[0].color, app_->palette.on_accent);

  // "Start signing" opens the wizard on that folder, whatever was typed.
  app_->new_session.credit_name = "Typed before";
  app_->new_session.session_name = "Typed too";
  app_->new_session.save_copies = false;
  (void)take_repaint_request();
  click_at(centre(starts[1]), 828);
  EXPECT_TRUE(take_repaint_request());  // the wizard shows without waiting for input
  EXPECT_TRUE(app_->new_session.open);
  EXPECT_EQ(app_->new_session.folder, std::filesystem::path("/music/Beta"));
  EXPECT_EQ(app_->new_session.session_name, "Beta");
  EXPECT_EQ(app_->new_session.credit_name, "");
  EXPECT_FALSE(app_->new_session.save_copies);
  EXPECT_TRUE(app_->overview_summary.has_value());  // still listed until rebuilt

  // A card narrower than its buttons: the text column is 0 wide and the
  // buttons keep their size.
  draw(220);
  const auto narrow_starts = all("Start signing");
  EXPECT_FLOAT_EQ(narrow_starts[0].max.x - narrow_starts[0].min.x,
                  starts[0].max.x - starts[0].min.x);
  EXPECT_FLOAT_EQ(narrow_starts[0].min.x, 26 + 12);
}

TEST_F(OverviewCards, RowsOutsideTheVisibleAreaBuildNothing) {
  for (int i = 0; i < 5; ++i) {
    summary().attention.push_back(attention(AttentionKind::NoTakesYet, "S" + std::to_string(i)));
  }
  for (int i = 0; i < 150; ++i) {
    const std::string path = "/music/F" + std::to_string(i);
    summary().found_folders.push_back(
        FoundSessionFolder{path, "F" + std::to_string(i), "Just now", "Reaper", path});
  }
  draw(686, 700);
  const std::size_t built = all("Start signing").size();
  EXPECT_GT(built, 0u);
  EXPECT_LT(built, 20u);
  const float clipped_end = end_y_;

  // Drawn all at once, every row sits where the skipped ones were counted
  // to be, and the page ends at the same place.
  Headless tall(ImVec2(1400, 20000));
  tall.window_frame(
      [&] {
        show_overview_dashboard(app_->palette, 686, *app_);
        end_y_ = ImGui::GetCursorScreenPos().y;
      },
      ImVec2(0, 0), ImVec2(0, 0), ImVec2(686, 20000));
  std::vector<ItemRecord> everything;
  for (const ItemRecord& r : tall.log.items) {
    if (r.id == "Start signing") everything.push_back(r);
  }
  ASSERT_EQ(everything.size(), 150u);
  const float pitch = everything[1].min.y - everything[0].min.y;
  EXPECT_FLOAT_EQ(everything[149].min.y - everything[0].min.y, 149 * pitch);
  EXPECT_FLOAT_EQ(end_y_, clipped_end);

  // Attention rows out of sight are not painted.
  summary().attention.assign(400, attention(AttentionKind::NoTakesYet, "S"));
  draw(686, 700);
  int painted = 0;
  for (const ItemRecord& r : all("attention-row")) painted += r.visible ? 1 : 0;
  EXPECT_GT(painted, 0);
  EXPECT_LT(painted, 20);
}

// Through the frame, over a store of sessions the summary is computed from.
class OverviewFrame : public ::testing::Test {
 protected:
  void TearDown() override {
    app_.reset();
    EXPECT_TRUE(wait_for_jobs(10s)) << "background work still running";
  }

  App& app() {
    if (!app_) {
      CreateAppOptions options;
      options.load_fonts = false;
      options.settings_folder_override =
          std::optional<std::filesystem::path>(studio_.world.dir() / "settings");
      app_ = create_app(options);
    }
    return *app_;
  }
  std::filesystem::path config_file() const {
    return studio_.world.dir() / "settings" / "config.json";
  }

  void run() {
    ui_.frame([&] { update_app_frame(app()); });
  }
  void run_until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(ui_.frames_until([&] { run(); }, done, what, 60s));
  }
  void click(std::string_view id, std::size_t nth = 0) {
    std::vector<ItemRecord> found;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.id == id) found.push_back(r);
    }
    ASSERT_GT(found.size(), nth) << id;
    ui_.click(found[nth], [&] { run(); });
  }
  const ItemRecord* button() const { return ui_.log.find("check-everything"); }
  // A job that reports (storage settings saved) once the promise is kept.
  std::promise<void> start_held_job() {
    std::promise<void> release;
    auto released = release.get_future().share();
    start_job_body(app().job_slot, JobResultKind::StorageSettingsSaved,
                   [released](JobSender sender) {
                     released.wait();
                     sender.send(JobResult::StorageSettingsSaved{JobStatus{}});
                   });
    return release;
  }

  Studio studio_{now_timestamp()};
  Headless ui_;
  std::unique_ptr<App> app_;
};

TEST_F(OverviewFrame, CheckEverythingStartsTheSweepAndItsResultRebuildsTheFigures) {
  studio_.add("One");
  JobWorld::append_takes(studio_.studio() / "One", 1);
  studio_.add("Two");
  studio_.verified("Two", std::nullopt, std::nullopt, std::nullopt);  // never checked
  JobWorld::append_takes(studio_.studio() / "Two", 1);
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  run();
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(button()->text, "Check everything");
  EXPECT_TRUE(button()->enabled);
  EXPECT_EQ(button()->tooltip,
            "Re-checks every signature in every tracked session and flags any folder that can't "
            "be reached anymore.");
  EXPECT_NE(ui_.log.find_text("not tracked yet"), nullptr);
  ASSERT_EQ(a.overview_summary->attention.size(), 1u);  // Two was never checked

  // A banner from earlier goes as the check starts; no job kind is set.
  a.status = StatusLine{"Project opened.", true, std::nullopt};
  a.status_from_session_job = true;
  ui_.click(*button(), [&] { run(); });
  EXPECT_FALSE(a.status.has_value() && a.status->message == "Project opened.");
  EXPECT_FALSE(a.status_from_session_job);
  EXPECT_EQ(a.job_kind, kNoJob);

  run_until([&] { return a.status.has_value(); }, "the check's outcome");
  EXPECT_EQ(a.status->message, "Checked 2 sessions \u2014 all verified.");
  EXPECT_TRUE(a.status->success);
  EXPECT_TRUE(a.app_config.last_full_sweep.has_value());
  EXPECT_NE(read_text(config_file()).find("\"last_full_sweep\": \""), std::string::npos);
  // The rebuilt figures: Two is checked now.
  run_until([&] { return a.overview_summary.has_value(); }, "the rebuilt summary");
  EXPECT_TRUE(a.overview_summary->attention.empty());
  run();
  EXPECT_EQ(button()->text, "Check everything");
  EXPECT_NE(ui_.log.find_text("Just now"), nullptr);
  EXPECT_NE(ui_.log.find_text("Checked 2 sessions \u2014 all verified."), nullptr);
}

TEST_F(OverviewFrame, AnyJobRunningMakesTheButtonReadCheckingAndDisablesIt) {
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  std::promise<void> release = start_held_job();
  run();
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(button()->text, "Checking\u2026");
  EXPECT_FALSE(button()->enabled);
  EXPECT_EQ(button()->tooltip, "");
  click("check-everything");
  EXPECT_EQ(a.job_slot.current_kind(), std::optional(JobResultKind::StorageSettingsSaved));
  release.set_value();
  run_until([&] { return !a.job_slot.holds_job(); }, "the job's result");
  run();
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(button()->text, "Check everything");
}

TEST_F(OverviewFrame, AJobsResultRefreshesTheFiguresWhileTheOldOnesStayShown) {
  studio_.add("One");
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  ASSERT_EQ(a.overview_summary->sessions_tracked, 1u);

  // A session appears in the store and a job reports: the figures held so far
  // stay on screen until the new ones arrive, which count it.
  studio_.add("Two");
  std::promise<void> release = start_held_job();
  run();
  EXPECT_EQ(a.overview_summary->sessions_tracked, 1u);  // nothing reported yet
  release.set_value();
  run_until([&] { return !a.job_slot.holds_job(); }, "the job's result");
  ASSERT_TRUE(a.overview_summary.has_value());
  run_until([&] { return a.overview_summary->sessions_tracked == 2u; }, "the refreshed figures");
  EXPECT_FALSE(a.overview_summary_outdated);
  EXPECT_EQ(ui_.log.find_text(kReadingSessionsText), nullptr);
}

TEST_F(OverviewFrame, IgnoringAFoundFolderSavesItAndTheFolderLeavesTheCard) {
  studio_.add("Tracked");
  for (const char* name : {"Found A", "Found B", "Found C"}) {
    std::filesystem::create_directories(studio_.studio() / name);
    write_text(studio_.studio() / name / "song.rpp", "x");
  }
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  run();
  ASSERT_EQ(a.overview_summary->found_folders.size(), 3u);
  const std::string b = path_text(studio_.studio() / "Found B");

  // The frame of the click still draws every card from the summary it began
  // with; the next ones rebuild it without the folder.
  click("Ignore", 1);
  EXPECT_EQ(a.app_config.ignored_found_paths, std::vector<fs::path>{b});
  EXPECT_EQ(load_app_config_from(config_file()).ignored_found_paths, std::vector<fs::path>{b});
  run_until([&] { return a.overview_summary.has_value(); }, "the rebuilt summary");
  run();
  EXPECT_EQ(a.overview_summary->found_folders.size(), 2u);
  EXPECT_EQ(ui_.log.find_text("Found B"), nullptr);
  EXPECT_NE(ui_.log.find_text("Found C"), nullptr);
  EXPECT_EQ(a.overview_summary->coverage, (Coverage{1, 3}));
}

// A session taken off the list keeps its folder, pointer file and history;
// found beside a tracked one, "Start signing" brings it back as it was, as
// "Open existing" does, instead of a wizard whose new session can't be made
// over the pointer file.
TEST_F(OverviewFrame, StartSigningOnARemovedSessionsFolderBringsItBack) {
  studio_.add("Tracked");
  const fs::path harbour = studio_.add("Harbour");
  JobWorld::append_takes(harbour, 2);
  write_text(harbour / "Harbour.rpp", "x");
  const std::string work_id = load_project_state(harbour).value().manifest.work_id;
  ASSERT_TRUE(unregister_project(work_id).ok());
  const fs::path ledger = studio_.store_dir("Harbour") / "ledger.jsonl";
  const std::string ledger_before = read_text(ledger);
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  run();
  ASSERT_EQ(a.overview_summary->found_folders.size(), 1u);

  click("Start signing");
  EXPECT_FALSE(a.new_session.open);
  ASSERT_NO_FATAL_FAILURE(
      run_until([&] { return a.status.has_value(); }, "the outcome of Start signing"));
  ASSERT_TRUE(a.status->success) << a.status->message;
  EXPECT_EQ(a.status->message, "Project opened.");
  EXPECT_EQ(a.page.session_folder, harbour.native());
  const Registry registry = load_registry(studio_.world.registry_file()).value();
  ASSERT_EQ(registry.projects.size(), 2u);
  EXPECT_EQ(registry.projects[1].work_id, work_id);
  EXPECT_EQ(registry.projects[1].project_path, harbour.native());
  EXPECT_EQ(registry.projects[1].title, "Harbour");
  EXPECT_EQ(read_text(ledger), ledger_before);
  run_until([&] { return std::holds_alternative<ProjectState>(a.session_state); },
            "the session's page");
  EXPECT_EQ(std::get<ProjectState>(a.session_state).ledger.entries.size(), 2u);

  // Tracked again: the rebuilt overview no longer offers it.
  a.page = Page::overview();
  run_until([&] { return a.overview_summary && a.overview_summary->sessions_tracked == 2u; },
            "the rebuilt summary");
  EXPECT_TRUE(a.overview_summary->found_folders.empty());
  EXPECT_EQ(a.overview_summary->coverage, (Coverage{2, 2}));
}

// A folder whose pointer file links it to no history in this store: "Start
// signing" can't start a new session over the pointer file, so it says what
// is wrong with the link at once, and changes nothing.
TEST_F(OverviewFrame, StartSigningOnAFolderLinkedToNoHistoryHereSaysWhy) {
  struct Case {
    const char* name;
    const char* pointer;
    // The failure's first words, from the folder.
    std::function<std::string(const fs::path&)> says;
  };
  const Case cases[] = {
      {"history elsewhere",
       "{\"schema_version\": \"0.2\", \"work_id\": \"0c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5\", "
       "\"warning\": \"\"}",
       [](const fs::path& folder) {
         return path_text(folder / ".kestrove") + " points to kestrove history at ";
       }},
      {"unreadable pointer", "not a pointer",
       [](const fs::path& folder) {
         return "pointer file " + path_text(folder / ".kestrove") +
                " is malformed (if it was hand-edited, that's likely why): ";
       }},
  };
  studio_.add("Tracked");
  for (const Case& c : cases) {
    fs::create_directories(studio_.studio() / c.name);
    write_text(studio_.studio() / c.name / "song.rpp", "x");
    write_text(studio_.studio() / c.name / ".kestrove", c.pointer);
  }
  const std::string registry_before = read_text(studio_.world.registry_file());
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  run();
  ASSERT_EQ(a.overview_summary->found_folders.size(), 2u);

  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path folder = studio_.studio() / cases[i].name;
    a.status.reset();
    click("Start signing", i);
    EXPECT_FALSE(a.new_session.open);
    ASSERT_NO_FATAL_FAILURE(
        run_until([&] { return a.status.has_value(); }, "the outcome of Start signing"));
    EXPECT_FALSE(a.status->success);
    EXPECT_TRUE(a.status->message.starts_with(cases[i].says(folder))) << a.status->message;
    EXPECT_EQ(read_text(folder / ".kestrove"), cases[i].pointer);
    EXPECT_EQ(read_text(studio_.world.registry_file()), registry_before);
    EXPECT_EQ(a.page.kind, Page::Kind::Overview);
    run_until([&] { return a.overview_summary.has_value(); }, "the rebuilt summary");
    run();
  }
}

// Folder names that are not UTF-8 are drawn with U+FFFD, so three folders
// (two named with bytes that are not UTF-8, one with U+FFFD itself) look
// alike; each action still reaches the folder it was drawn for.
TEST_F(OverviewFrame, FoldersNamedWithBytesThatAreNotUtf8KeepTheirRealPaths) {
  studio_.add("Tracked");
  const fs::path e9 = studio_.studio() / "caf\xe9";
  const fs::path ea = studio_.studio() / "caf\xea";
  const fs::path fffd = studio_.studio() / "caf\xef\xbf\xbd";
  for (const fs::path& folder : {e9, ea, fffd}) {
    fs::create_directories(folder);
    write_text(folder / "a.rpp", "x");
    write_text(folder / "b.rpp", "x");
  }
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  run();
  const std::vector<FoundSessionFolder>& found = a.overview_summary->found_folders;
  ASSERT_EQ(found.size(), 3u);
  for (const FoundSessionFolder& f : found) {
    EXPECT_EQ(f.name, "caf\ufffd");
    EXPECT_EQ(f.path, path_text(fffd));
  }
  EXPECT_EQ(a.overview_summary->coverage, (Coverage{1, 4}));

  // "Start signing" on the first row: the wizard has that very folder, and
  // its scan lists that folder's project files.
  click("Start signing", 0);
  ASSERT_TRUE(a.new_session.open);
  ASSERT_TRUE(a.new_session.folder.has_value());
  EXPECT_EQ(a.new_session.folder->native(), e9.native());
  EXPECT_EQ(a.new_session.session_name, "caf\ufffd");
  a.new_session.credit_name = "Ada";
  run();
  run();
  click("Continue");
  run_until([&] { return !a.job_slot.holds_job(); }, "the folder scan");
  run();
  EXPECT_FALSE(a.status.has_value() && !a.status->success) << a.status->message;
  ASSERT_TRUE(a.keep_or_split.keep_or_split_open);
  EXPECT_EQ(a.keep_or_split.found_project_files,
            (std::vector<fs::path>{e9 / "a.rpp", e9 / "b.rpp"}));
  close_dialog(a, DialogKind::KeepOrSplit);
  run();

  // "Ignore" on the first row hides that folder alone, now and after the
  // settings are read again.
  click("Ignore", 0);
  ASSERT_EQ(a.app_config.ignored_found_paths.size(), 1u);
  EXPECT_EQ(a.app_config.ignored_found_paths[0].native(), e9.native());
  const AppConfig saved = load_app_config_from(config_file());
  EXPECT_EQ(saved.ignored_found_paths, a.app_config.ignored_found_paths);
  run_until([&] { return a.overview_summary.has_value(); }, "the rebuilt summary");
  run();
  ASSERT_EQ(a.overview_summary->found_folders.size(), 2u);
  EXPECT_EQ(a.overview_summary->coverage, (Coverage{1, 3}));
  a.app_config = saved;
  a.overview_summary.reset();
  run_until([&] { return a.overview_summary.has_value(); }, "the summary with the saved settings");
  EXPECT_EQ(a.overview_summary->found_folders.size(), 2u);
}

// "Start signing" on a folder named with a byte that is not UTF-8 goes all
// the way: the session is created and registered under the folder's real
// path, its page opens loaded rather than moved, and the rebuilt overview
// counts it as tracked instead of offering it again.
TEST_F(OverviewFrame, StartingASessionInAFolderNamedWithBytesThatAreNotUtf8) {
  studio_.add("Tracked");
  const fs::path e9 = studio_.studio() / "caf\xe9";
  fs::create_directories(e9);
  write_text(e9 / "a.rpp", "x");
  write_text(e9 / "b.rpp", "x");
  App& a = app();
  run_until([&] { return a.overview_summary.has_value(); }, "the first summary");
  run();
  ASSERT_EQ(a.overview_summary->found_folders.size(), 1u);

  click("Start signing");
  a.new_session.credit_name = "Ada";
  run();
  run();
  click("Continue");
  run_until([&] { return a.keep_or_split.keep_or_split_open; }, "the second step");
  // A press that starts a job counts once within the double-click time of
  // the last one: the user's next press comes a moment later.
  for (int i = 0; i < 20; ++i) run();
  click("Create");
  run_until([&] { return a.status && a.status->message == "Project created."; },
            "the session to be created");
  EXPECT_EQ(a.page.session_folder, e9.native());
  const Registry registry = load_registry(studio_.world.registry_file()).value();
  ASSERT_EQ(registry.projects.size(), 2u);
  EXPECT_EQ(registry.projects[1].project_path, e9.native());
  run_until([&] { return !std::holds_alternative<SessionNotLoaded>(a.session_state); },
            "the new session's page");
  ASSERT_TRUE(std::holds_alternative<ProjectState>(a.session_state))
      << std::get<SessionLoadFailed>(a.session_state).message;
  run();
  EXPECT_EQ(ui_.log.find_text("Can't find this session's folder."), nullptr);

  a.page = Page::overview();
  a.overview_summary.reset();
  run_until([&] { return a.overview_summary.has_value(); }, "the rebuilt summary");
  EXPECT_TRUE(a.overview_summary->found_folders.empty());
  EXPECT_EQ(a.overview_summary->coverage, (Coverage{2, 2}));
  for (const AttentionItem& item : a.overview_summary->attention) {
    EXPECT_NE(item.kind, AttentionKind::FolderMissing) << item.meta;
  }

  // Checking every session reaches it too.
  run_until([&] { return !a.job_slot.holds_job(); }, "the session page's own check");
  run();
  ui_.click(*button(), [&] { run(); });
  run_until([&] { return a.status.has_value() && a.status->message.starts_with("Checked"); },
            "the check's outcome");
  EXPECT_EQ(a.status->message, "Checked 2 sessions \u2014 all verified.");
}

}  // namespace
}  // namespace kestrove::gui
