// The all-sessions page and the empty catalogue in the whole window under the
// headless toolkit: the heading, the table's columns and cells for each
// outcome of a folder check, hover texts, long names, clicks, rows out of
// view, and the welcome block with its two buttons.

#include "views/all_sessions_page.h"

#include <gtest/gtest.h>

#include <future>

#include "app/frame.h"
#include "app_world.h"
#include "listed_sessions.h"
#include "theme/style.h"
#include "theme/time_text.h"
#include "theme/widgets.h"
#include "views/empty_catalogue.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
using testing::make_listed_session;

// Starts each test on the all-sessions page and reads the table back from the item log. The
// helpers return pointers into ui.log.items, so look a row up again after running more frames.
class AllSessions : public AppWorld {
 protected:
  // The base must go first, since it installs the scripted picker. The app() call then builds the
  // App, so the page is already chosen when the first frame runs.
  void SetUp() override {
    AppWorld::SetUp();
    app().page = Page::all_sessions();
  }
  // The central panel's rows (the sidebar lists the same folders).
  std::vector<const ItemRecord*> table_rows() const {
    std::vector<const ItemRecord*> out;
    for (const ItemRecord* r : items("row", "session-row")) {
      // Position tells the two lists apart, as both log rows under the same kind and id: a table
      // row starts right of the sidebar. Rows logged as not visible are dropped.
      if (r->min.x > kSidebarWidth && r->visible) out.push_back(r);
    }
    return out;
  }
  // Returns the first match, so of two rows for the same folder only the upper one is found, and
  // null when the folder has no visible row.
  const ItemRecord* table_row(const std::string& folder) const {
    for (const ItemRecord* r : table_rows()) {
      if (r->text == folder) return r;
    }
    return nullptr;
  }
  // The items of `kind` inside a table row.
  std::vector<const ItemRecord*> in_row(const ItemRecord* row, std::string_view kind) const {
    std::vector<const ItemRecord*> out;
    for (const ItemRecord& r : ui.log.items) {
      // Half a point of slack absorbs rounding at the edges. The left bound keeps out sidebar
      // items at the same height; the right edge is not checked. The address test leaves out the
      // row itself when its own kind is asked for.
      if (r.kind == kind && r.min.x >= row->min.x - 0.5f && r.min.y >= row->min.y - 0.5f &&
          r.max.y <= row->max.y + 0.5f && &r != row) {
        out.push_back(&r);
      }
    }
    return out;
  }
  std::vector<std::string> texts(const std::vector<const ItemRecord*>& records) const {
    std::vector<std::string> out;
    for (const ItemRecord* r : records) out.push_back(r->text);
    return out;
  }
};

TEST_F(AllSessions, NoRegistryShowsTheEmptyCatalogue) {
  settle();
  EXPECT_TRUE(shows("YOUR CATALOGUE"));
  EXPECT_EQ(item("label", "YOUR CATALOGUE")->color, app().palette.accent);
  EXPECT_TRUE(shows("Sessions"));
  // This sentence belongs to the page with a filled table, where
  // CellsForEachOutcomeOfTheFolderCheck expects it, so its absence shows that the welcome block
  // took the page's place.
  EXPECT_FALSE(shows(
      "Every save is stamped with your signature the moment it lands. If anyone ever questions "
      "where the work came from, the history answers for you."));
  const ItemRecord* count = item("label", "00 SESSIONS");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->color, app().palette.accent);
  EXPECT_EQ(count->face, FontFace::Mono);
  const ItemRecord* title = item("label", "Nothing signed yet.");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->face, FontFace::ExtraBold);
  EXPECT_FLOAT_EQ(title->font_size, 25);
  const ItemRecord* paragraph = item(
      "label",
      "Point Kestrove at a session folder. From then on, every save gets a signature only your "
      "machine can make \u2014 a dated, unbreakable record that the work is yours, take by take.");
  ASSERT_NE(paragraph, nullptr);
  EXPECT_LE(paragraph->max.x - paragraph->min.x, kEmptyCatalogueWidth);
  // One line of text would be lower than this, so the height proves the wrap that the width check
  // alone can't: a short text would pass that too.
  EXPECT_GT(paragraph->max.y - paragraph->min.y, 20) << "wraps at 560 points";
  EXPECT_EQ(paragraph->color, tint(app().palette.ink, 0.7f));
  const ItemRecord* choose = item("button", "Choose a session folder");
  const ItemRecord* open = item("button", "welcome-open-existing");
  ASSERT_NE(choose, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text, "Open existing");
  EXPECT_EQ(open->tooltip, "");
  EXPECT_FLOAT_EQ(choose->min.y, open->min.y);
  // The button is exactly as wide as its caption needs, not stretched to the column, and below it
  // shares its left edge with the count label.
  EXPECT_FLOAT_EQ(choose->max.x - choose->min.x,
                  themed_button_size("Choose a session folder", false).x);
  EXPECT_EQ(choose->min.x, count->min.x);
}

TEST_F(AllSessions, AnUnreadableRegistryShowsTheEmptyCatalogueSilently) {
  std::filesystem::create_directories(world.store());
  // The array is never closed, so the registry exists but can't be parsed. That is a different
  // path from the missing registry in the test above.
  testing::write_text(world.registry_file(), "[1, 2");
  // Set before the first frame, so that an error reported while reading the registry would replace
  // it and fail the last check.
  app().status = StatusLine{"Kept", true, std::nullopt};
  settle();
  EXPECT_TRUE(shows("Nothing signed yet."));
  EXPECT_EQ(app().status->message, "Kept");
}

TEST_F(AllSessions, TheEmptyCataloguesButtons) {
  settle();
  click("button", "Choose a session folder");
  EXPECT_TRUE(app().new_session.open);
  // The click only sets the open flag for certain; one more frame makes sure that the dialog
  // itself has been drawn and logged.
  run();
  EXPECT_TRUE(shows("Start signing a session"));
  tap(ImGuiKey_Escape);
  EXPECT_FALSE(app().new_session.open);

  // A cancelled picker leaves a running job to report.
  std::promise<void> release;
  // A shared future can be copied into the job's lambda. The job blocks on it and so holds the
  // slot until the test lets go, with no timing involved.
  auto released = release.get_future().share();
  start_job_body(app().job_slot, JobResultKind::ProjectVerified, [released](JobSender sender) {
    released.wait();
    sender.send(job_failure(JobResultKind::ProjectVerified, JobError::message("still here")));
  });
  app().status = StatusLine{"Kept", true, std::nullopt};
  picker->cancel();
  click("button", "welcome-open-existing");
  // One recorded call proves that the button did reach the picker, so the unchanged status below
  // comes from the cancel and not from a click that missed.
  EXPECT_EQ(picker->calls().size(), 1u);
  EXPECT_EQ(app().status->message, "Kept");
  release.set_value();
  // The held job's own message arriving shows that the cancelled pick neither replaced that job
  // nor dropped its result.
  run_until([&] { return app().status->message == "still here"; }, "the running job's answer");

  // A picked folder that is not a session: the error in the banner, the page kept.
  picker->answer(world.folder("plain"));
  click("button", "welcome-open-existing");
  run_until(
      [&] {
        // The status may be empty while frames run, so it is tested before it is read. Only part
        // of the message is matched.
        return app().status && !app().status->success &&
               app().status->message.find("not a kestrove project") != std::string::npos;
      },
      "the open job's error");
  EXPECT_FALSE(app().status_from_session_job);
  EXPECT_EQ(app().page, Page::all_sessions());
  run();
  EXPECT_TRUE(shows("Nothing signed yet."));
}

TEST_F(AllSessions, CellsForEachOutcomeOfTheFolderCheck) {
  const Timestamp now = now_timestamp();
  const auto one = make_listed_session(world.dir() / "One", "One take", 1, "Reaper", now);
  // Without a program name the row has neither chip nor chip label, so its label list is one
  // shorter than that of the first row.
  const auto two = make_listed_session(world.dir() / "Two", "Two takes", 2, std::nullopt, now);
  // With no name given, the row falls back on the folder's own name, "None", and with no takes the
  // time reads "never".
  const auto none = make_listed_session(world.dir() / "None", std::nullopt, 0);
  const auto gone = make_listed_session(world.dir() / "Gone", "Gone", 3, "Ableton Live");
  // The pointer file goes after the session was registered, so the entry stays in the list but its
  // folder check fails.
  std::filesystem::remove(gone.paths.pointer_file);
  settle();

  EXPECT_TRUE(shows(
      "Every save is stamped with your signature the moment it lands. If anyone ever questions "
      "where the work came from, the history answers for you."));
  ASSERT_EQ(table_rows().size(), 4u);
  // Rows keep the order in which the sessions were registered; the one with the failed check is
  // not moved or left out.
  EXPECT_EQ(texts(table_rows()),
            (std::vector<std::string>{one.folder.string(), two.folder.string(),
                                      none.folder.string(), gone.folder.string()}));

  const ItemRecord* row = table_row(one.folder.string());
  // Labels come in drawing order: name, program, path, time, count. The program given as "Reaper"
  // is shown in capitals, and the count is singular for one take.
  EXPECT_EQ(texts(in_row(row, "label")),
            (std::vector<std::string>{"One take", "REAPER", one.folder.string(), "Just now",
                                      "1 take signed"}));
  EXPECT_EQ(row->tooltip,
            "Exact: " + local_date_time_text(format_local_rfc3339(now)) + " \u00b7 1 signed entry");
  EXPECT_EQ(in_row(row, "chip").size(), 1u);
  EXPECT_EQ(in_row(row, "icon").size(), 2u);  // shield and arrow
  const ItemRecord* name = in_row(row, "label").at(0);
  EXPECT_EQ(name->face, FontFace::ExtraBold);
  EXPECT_FLOAT_EQ(name->font_size, 18);
  EXPECT_EQ(in_row(row, "label").at(2)->face, FontFace::Mono);

  row = table_row(two.folder.string());
  EXPECT_EQ(texts(in_row(row, "label")), (std::vector<std::string>{"Two takes", two.folder.string(),
                                                                   "Just now", "2 takes signed"}));
  EXPECT_NE(row->tooltip.find(" \u00b7 2 signed entries"), std::string::npos) << row->tooltip;
  EXPECT_TRUE(in_row(row, "chip").empty());

  row = table_row(none.folder.string());
  EXPECT_EQ(texts(in_row(row, "label")),
            (std::vector<std::string>{"None", none.folder.string(), "never", "0 takes signed"}));
  EXPECT_EQ(row->tooltip, "No takes signed yet");

  row = table_row(gone.folder.string());
  // Three takes and a program were given, yet a failed check hides the count, the chip and the
  // time; "Folder moved" stands in their place and the hover text gives the reason.
  EXPECT_EQ(texts(in_row(row, "label")),
            (std::vector<std::string>{"Gone", gone.folder.string(), "Folder moved"}));
  EXPECT_EQ(row->tooltip,
            "no .kestrove pointer file found at this path (folder moved, renamed, or its pointer "
            "file removed by hand)");
  EXPECT_TRUE(in_row(row, "chip").empty());
  ASSERT_EQ(in_row(row, "icon").size(), 1u);  // the warning, no arrow
}

// Entries that are not takes are not counted as takes signed; the hover
// text still counts every signed entry.
TEST_F(AllSessions, OnlyTakesAreCountedAsTakesSigned) {
  // Three signed entries of different types, of which two are takes: the cell must say 2 while the
  // hover text says 3.
  const auto moved = make_listed_session(
      world.dir() / "Moved", "Moved", 3, std::nullopt, now_timestamp(), true,
      {EventType::ManualCheckpoint, EventType::BounceExport, EventType::ConfigChange});
  settle();
  const ItemRecord* row = table_row(moved.folder.string());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(texts(in_row(row, "label")), (std::vector<std::string>{"Moved", moved.folder.string(),
                                                                   "Just now", "2 takes signed"}));
  EXPECT_NE(row->tooltip.find(" \u00b7 3 signed entries"), std::string::npos) << row->tooltip;
}

TEST_F(AllSessions, ColumnsFollowTheRowWidth) {
  make_listed_session(world.dir() / "A", "A", 1);
  settle();
  const ItemRecord* row = table_rows().at(0);
  const float w = row->max.x - row->min.x;
  const float n = session_column_width(w);
  // The other columns use a fixed 380 points and the session column takes the rest. For a row of
  // 1000 it gets 620, so the captions start at 0, 636 and 802 and the arrow spans 978 to 994.
  EXPECT_FLOAT_EQ(n, w - 380);
  for (const auto& [caption, offset] :
       {std::pair<const char*, float>{"SESSION", 0}, {"LAST SAVE", n + 16}, {"HISTORY", n + 182}}) {
    const ItemRecord* c = item("caption", caption);
    ASSERT_NE(c, nullptr) << caption;
    EXPECT_FLOAT_EQ(c->min.x, row->min.x + offset) << caption;
  }
  const ItemRecord* arrow = item("icon", "arrow");
  ASSERT_NE(arrow, nullptr);
  EXPECT_FLOAT_EQ(arrow->min.x, row->min.x + n + 358);
  EXPECT_FLOAT_EQ(arrow->max.x, row->max.x - 6);
  EXPECT_FLOAT_EQ(arrow->min.y, row->min.y + 21);
  // The column never gets narrower than 120: at 500 the subtraction gives exactly 120, and at 499
  // it would give 119 but the floor holds.
  EXPECT_FLOAT_EQ(session_column_width(499), 120);
  EXPECT_FLOAT_EQ(session_column_width(500), 120);
  EXPECT_FLOAT_EQ(session_column_width(1000), 620);
}

TEST_F(AllSessions, LongNamesAndPathsAreCutInsideTheirColumn) {
  const std::string long_name(120, 'N');
  const auto s = make_listed_session(world.dir() / std::string(150, 'p'), long_name, 1, "Cubase");
  settle();
  const ItemRecord* row = table_rows().at(0);
  const float n = session_column_width(row->max.x - row->min.x);
  const ItemRecord* name = nullptr;
  const ItemRecord* path = nullptr;
  for (const ItemRecord* r : in_row(row, "label")) {
    // The drawn text is shortened, so the labels are found by their hover text, which keeps the
    // full name and path.
    if (r->tooltip == long_name) name = r;
    if (r->tooltip == s.folder.string()) path = r;
  }
  ASSERT_NE(name, nullptr);
  ASSERT_NE(path, nullptr);
  // The ellipsis takes three bytes in UTF-8, hence the last three bytes rather than the last
  // character.
  EXPECT_EQ(name->text.substr(name->text.size() - 3), "\u2026");
  const ItemRecord* chip = in_row(row, "chip").at(0);
  // The name gives way to the chip: it ends at least 6 points before it, and the chip still fits
  // in the session column. The 0.01 allows for float rounding.
  EXPECT_LE(name->max.x + 6, chip->min.x + 0.01f);
  EXPECT_LE(chip->max.x, row->min.x + n + 0.01f);
  EXPECT_LE(path->max.x, row->min.x + n + 0.01f);
  EXPECT_EQ(path->text.substr(path->text.size() - 3), "\u2026");
}

TEST_F(AllSessions, ClickingAnyRowOpensItsSessionPage) {
  const auto a = make_listed_session(world.dir() / "A", "A", 1);
  const auto b = make_listed_session(world.dir() / "B", "B", 1);
  // The clicked row is the one whose folder check fails, as such a row must still open its page.
  std::filesystem::remove(b.paths.pointer_file);
  settle();
  app().status = StatusLine{"Old", true, std::nullopt};
  run();  // the banner moves the page down
  const ItemRecord* row = table_row(b.folder.string());
  ASSERT_NE(row, nullptr);
  click_at(ImVec2((row->min.x + row->max.x) / 2, (row->min.y + row->max.y) / 2));
  EXPECT_EQ(app().page, Page::session(b.folder.string()));
  // Passes with no status or with a different one; only the old message must not survive the
  // change of page.
  EXPECT_FALSE(app().status.has_value() && app().status->message == "Old");
}

TEST_F(AllSessions, TheSameFolderTwiceIsListedTwice) {
  const auto a = make_listed_session(world.dir() / "A", "A", 1);
  // Registers the same id and folder again under another name. Entries are not merged, so both
  // rows carry the same path and the second name shows too.
  ASSERT_TRUE(register_project(a.work_id, a.folder.string(), "A again").ok());
  settle();
  EXPECT_EQ(texts(table_rows()), (std::vector<std::string>{a.folder.string(), a.folder.string()}));
  EXPECT_TRUE(shows("A again"));
}

TEST_F(AllSessions, FortySessionsBuildOnlyTheRowsInView) {
  std::vector<testing::ListedSession> sessions;
  for (int i = 0; i < 40; ++i) {
    sessions.push_back(
        make_listed_session(world.dir() / ("s" + std::to_string(i)), "S" + std::to_string(i), 1));
  }
  settle();
  const std::size_t built = table_rows().size();
  // The bounds are loose because the number depends on the window's height; what matters is that
  // it stays far below 40. The list starts unscrolled, so the first session leads.
  EXPECT_GE(built, 5u);
  EXPECT_LT(built, 15u);
  EXPECT_EQ(table_rows().front()->text, sessions[0].folder.string());
}

}  // namespace
}  // namespace kestrove::gui
