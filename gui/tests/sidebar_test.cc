// The sessions sidebar in the whole window under the headless toolkit: its
// rows in registry order with each folder's status, the empty note, the
// heading link, the current row, clicks, rows out of view, refreshing one
// row when its files change, and the two buttons.

#include "views/sidebar.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>
#include <future>

#include "app_world.h"
#include "listed_sessions.h"
#include "theme/style.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
using testing::make_listed_session;

// Works on the item log of the last drawn frame, so what a test reads is what was on screen then.
// After a change to the app a test has to draw another frame, with run(), settle() or run_until(),
// before it looks at rows or labels again.
class Sidebar : public AppWorld {
 protected:
  // The text of every visible sidebar row, top to bottom.
  std::vector<std::string> row_folders() const {
    std::vector<std::string> out;
    for (const ItemRecord* r : items("row", "session-row")) {
      // Rows are told apart from others with the same id by where they start: one at or beyond
      // kSidebarWidth is not the sidebar's. Rows built but out of view are dropped too.
      if (r->visible && r->min.x < kSidebarWidth) out.push_back(r->text);
    }
    return out;
  }
  // The labels drawn inside the row of `folder`.
  std::vector<std::string> row_labels(const std::string& folder) const {
    const ItemRecord* row = nullptr;
    for (const ItemRecord* r : items("row", "session-row")) {
      // Unlike row_folders(), this does not ask for the row to be visible. With no break, the last
      // match wins.
      if (r->text == folder && r->min.x < kSidebarWidth) row = r;
    }
    std::vector<std::string> out;
    // No such row gives an empty list, so comparing with the expected labels fails the test
    // instead of dereferencing null.
    if (row == nullptr) return out;
    for (const ItemRecord& r : ui.log.items) {
      // A label belongs to the row if its left edge and its full height lie within it. The right
      // edge is not looked at, so a name wider than the row still counts, and the half point at
      // the bottom allows for rounding.
      if (r.kind == "label" && r.min.x >= row->min.x && r.min.x < row->max.x &&
          r.min.y >= row->min.y && r.max.y <= row->max.y + 0.5f) {
        out.push_back(r.text);
      }
    }
    return out;
  }
};

TEST_F(Sidebar, EmptyOrUnreadableRegistryShowsTheNoteAndBothButtons) {
  settle();
  const ItemRecord* heading = item("heading", "sessions-heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text, "Sessions");
  EXPECT_EQ(heading->tooltip, "See every session in a full list.");
  EXPECT_TRUE(shows("No sessions tracked yet."));
  ASSERT_NE(item("button", "New session"), nullptr);
  const ItemRecord* open = item("button", "Open existing");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->tooltip, "Point Kestrove at a folder that already has a signed history in it.");
  // Both full width inside the panel's 14-point margins, one above the other.
  EXPECT_FLOAT_EQ(open->max.x - open->min.x, kSidebarWidth - 28);
  // Strictly below: the top of the second button lies past the bottom of the first, so the two
  // can't overlap.
  EXPECT_GT(open->min.y, item("button", "New session")->max.y);

  std::filesystem::create_directories(world.store());
  testing::write_text(world.registry_file(), "{ not a registry");
  // The note is already on screen from the missing registry, so waiting for its text would succeed
  // at once. The generation shows that the broken file really was read.
  run_until([&] { return app().registered_sessions.generation() >= 2; }, "the registry re-read");
  run();
  EXPECT_TRUE(shows("No sessions tracked yet."));
  // A registry that can't be parsed looks the same as an empty one and puts no message in the
  // status line.
  EXPECT_FALSE(app().status.has_value());
}

// The sessions are made in an order that is alphabetical neither by folder nor by title, so a
// sidebar that sorted its rows would fail the first check.
TEST_F(Sidebar, RowsInRegistryOrderWithTheirStatus) {
  const Timestamp now = now_timestamp();
  const auto empty = make_listed_session(world.dir() / "Empty", "Empty one", 0);
  const auto one = make_listed_session(world.dir() / "One", "One take", 1, "Reaper", now);
  const auto three =
      make_listed_session(world.dir() / "Three", "Three takes", 3, std::nullopt, now);
  // Only the pointer file is deleted. The session was made with two takes, yet its row must show
  // the badge in place of a count.
  const auto gone = make_listed_session(world.dir() / "Gone", "Moved away", 2);
  std::filesystem::remove(gone.paths.pointer_file);
  // The title is three spaces, not an empty string, so a test for emptiness alone would not bring
  // in the folder's name.
  const auto blank = make_listed_session(world.dir() / "Blank title", "   ", 0);
  settle();

  EXPECT_EQ(row_folders(), (std::vector<std::string>{empty.folder.string(), one.folder.string(),
                                                     three.folder.string(), gone.folder.string(),
                                                     blank.folder.string()}));
  EXPECT_EQ(row_labels(empty.folder.string()),
            (std::vector<std::string>{"Empty one", "no saves yet"}));
  // This session was made with "Reaper" and the next one without, and both status lines have the
  // same form: the row does not show it.
  EXPECT_EQ(row_labels(one.folder.string()),
            (std::vector<std::string>{"One take", "1 take \u00b7 Just now"}));
  EXPECT_EQ(row_labels(three.folder.string()),
            (std::vector<std::string>{"Three takes", "3 takes \u00b7 Just now"}));
  // A folder that lost its pointer: the badge and nothing more.
  EXPECT_EQ(row_labels(gone.folder.string()),
            (std::vector<std::string>{"Moved away", "Folder moved"}));
  const ItemRecord* badge = item("label", "Folder moved");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->color, app().palette.warn);
  EXPECT_EQ(badge->face, FontFace::ExtraBold);
  // A blank title: the folder's last component.
  EXPECT_EQ(row_labels(blank.folder.string()).front(), "Blank title");
  // Each row's hover text is its folder.
  EXPECT_EQ(item("row", one.folder.string())->tooltip, one.folder.string());
  // Name and status styles.
  const ItemRecord* name = item("label", "One take");
  EXPECT_EQ(name->face, FontFace::SemiBold);
  EXPECT_FLOAT_EQ(name->font_size, 14.5f);
  const ItemRecord* status = item("label", "1 take \u00b7 Just now");
  // The status is drawn in the ink colour at 0.48, the badge above in the full warning colour.
  EXPECT_EQ(status->color, tint(app().palette.ink, 0.48f));
  EXPECT_FLOAT_EQ(status->font_size, 12.5f);
  EXPECT_FALSE(shows("No sessions tracked yet."));
}

// A settings change ("Point to a new location"), a key rotation or an
// identity recovery is signed but is not a take: the row counts what the
// session's header counts.
TEST_F(Sidebar, OnlyTakesAreCounted) {
  // Four entries, of which the checkpoint and the session save count and the key rotation and the
  // settings change do not: 4 - 2 = 2 takes. The `true` is the registered argument, written out
  // only to reach the list of types after it.
  const auto moved =
      make_listed_session(world.dir() / "Moved", "Moved", 4, std::nullopt, now_timestamp(), true,
                          {EventType::ManualCheckpoint, EventType::KeyRotation,
                           EventType::SessionSave, EventType::ConfigChange});
  settle();
  EXPECT_EQ(row_labels(moved.folder.string()),
            (std::vector<std::string>{"Moved", "2 takes \u00b7 Just now"}));
}

TEST_F(Sidebar, ClickingARowOpensItsPageAndHighlightsIt) {
  const auto a = make_listed_session(world.dir() / "A", "Alpha", 0);
  const auto b = make_listed_session(world.dir() / "B", "Beta", 0);
  std::filesystem::remove(b.paths.pointer_file);  // still clickable
  settle();
  app().status = StatusLine{"Old news", true, std::nullopt};
  click("row", b.folder.string());
  EXPECT_EQ(app().page, Page::session(b.folder.string()));
  // Only the old message has to be gone. The opened folder has no pointer file, so a new message
  // about that is allowed here.
  EXPECT_FALSE(app().status.has_value() && app().status->message == "Old news");
  // Colours are recorded when a row is drawn, so the new page shows in them only after another
  // frame.
  run();
  EXPECT_EQ(item("row", b.folder.string())->color, app().palette.accent);
  EXPECT_EQ(item("row", a.folder.string())->color, app().palette.ink);
  // A page opened under another spelling of the path highlights nothing.
  app().page = Page::session(a.folder.string() + "/");
  // The highlight compares text: with the trailing slash the path names the same folder but equals
  // neither row's.
  run();
  EXPECT_EQ(item("row", a.folder.string())->color, app().palette.ink);
  EXPECT_EQ(item("row", b.folder.string())->color, app().palette.ink);
}

TEST_F(Sidebar, TheHeadingOpensTheFullList) {
  settle();
  app().status = StatusLine{"Old news", true, std::nullopt};
  click("heading", "sessions-heading");
  EXPECT_EQ(app().page, Page::all_sessions());
  EXPECT_FALSE(app().status.has_value());
}

TEST_F(Sidebar, FortySessionsBuildAndCheckOnlyTheRowsInView) {
  std::vector<testing::ListedSession> sessions;
  for (int i = 0; i < 40; ++i) {
    sessions.push_back(make_listed_session(world.dir() / ("s" + std::to_string(i)),
                                           "Session " + std::to_string(i), 1));
  }
  settle();
  const std::size_t built = items("row", "session-row").size();
  // The bounds are loose so that a small change in row height does not break the test, while
  // building all 40 rows still would.
  EXPECT_GE(built, 8u);
  EXPECT_LT(built, 20u);
  EXPECT_EQ(row_folders().front(), sessions[0].folder.string());
  // Each check belongs to a row that was built, so sessions out of view cost no file reading at
  // the start.
  EXPECT_LE(app().session_statuses.checks_done(), built);
  // Scrolled to the end, the last rows show, in order, each checked.
  const ItemRecord* list = item("scroll", "session-list");
  ASSERT_NE(list, nullptr);
  // The wheel scrolls what is under the pointer, so the mouse goes to the middle of the list
  // first.
  ui.mouse_to(100, (list->min.y + list->max.y) / 2);
  for (int i = 0; i < 20; ++i) {
    // The toolkit clears the wheel at the end of each frame, so it is set anew before every run().
    // 20 frames of 5 steps make 100, and scrolling stops at the end of the list.
    ImGui::GetIO().MouseWheel = -5;
    run();
  }
  // Rows that have just come into view still need their first check before their labels are
  // complete.
  settle();
  EXPECT_EQ(row_folders().back(), sessions[39].folder.string());
  EXPECT_EQ(row_labels(sessions[39].folder.string()),
            (std::vector<std::string>{"Session 39", "1 take \u00b7 Just now"}));
}

TEST_F(Sidebar, AChangedSessionIsCheckedAgainAndOnlyIt) {
  const auto a = make_listed_session(world.dir() / "A", "Alpha", 1);
  const auto b = make_listed_session(world.dir() / "B", "Beta", 1);
  settle();
  const std::uint64_t before = app().session_statuses.checks_done();
  for (int i = 0; i < 5; ++i) run();
  EXPECT_EQ(app().session_statuses.checks_done(), before) << "nothing changed, nothing checked";

  // Two more entries in A's ledger.
  const std::string ledger = testing::read_text(a.paths.ledger_file);
  std::string more = ledger;
  for (int i = 0; i < 2; ++i) more += ledger;  // same lines again: three entries are read
  testing::write_text(a.paths.ledger_file, more);
  run_until([&] { return shows("3 takes \u00b7 Just now"); }, "A's new count");
  // One more check in total: A's. Had B been checked along with it, the count would have risen by
  // two.
  EXPECT_EQ(app().session_statuses.checks_done(), before + 1);

  // The pointer file goes and comes back.
  const std::string pointer = testing::read_text(b.paths.pointer_file);
  std::filesystem::remove(b.paths.pointer_file);
  run_until([&] { return shows("Folder moved"); }, "B's badge");
  testing::write_text(b.paths.pointer_file, pointer);
  run_until([&] { return !shows("Folder moved"); }, "B's badge to go");
  // B's count comes back with its pointer, as its ledger was not touched.
  EXPECT_EQ(row_labels(b.folder.string()),
            (std::vector<std::string>{"Beta", "1 take \u00b7 Just now"}));
}

TEST_F(Sidebar, AJobResultHasTheRowsCheckedAgain) {
  make_listed_session(world.dir() / "A", "Alpha", 1);
  settle();
  const std::uint64_t before = app().session_statuses.checks_done();
  // The job changes no file, so the extra check can only come from its result arriving. With one
  // session listed, that is exactly one check.
  start_job_body(app().job_slot, JobResultKind::ProjectUntracked,
                 [](JobSender sender) { sender.send(JobResult::ProjectUntracked{JobStatus{}}); });
  settle();
  EXPECT_EQ(app().session_statuses.checks_done(), before + 1);
}

TEST_F(Sidebar, NewSessionOpensTheFormAsItWasLeft) {
  settle();
  // Set while the form is still closed, so a button that reset the form on opening would lose the
  // name.
  app().new_session.credit_name = "Ada";
  click("button", "New session");
  EXPECT_TRUE(app().new_session.open);
  run();
  EXPECT_TRUE(shows("Start signing a session"));
  EXPECT_EQ(item("field", "##credit-name")->text, "Ada");
}

TEST_F(Sidebar, NewSessionWhileAJobRunsShowsTheFormDisabled) {
  settle();
  std::promise<void> release;
  // The job waits on this until the test lets it go, which keeps the slot busy for as long as the
  // checks need. The shared future can be copied into the lambda.
  auto released = release.get_future().share();
  start_job_body(app().job_slot, JobResultKind::ProjectVerified, [released](JobSender sender) {
    released.wait();
    sender.send(job_failure(JobResultKind::ProjectVerified, JobError::message("stopped")));
  });
  click("button", "New session");
  run();
  EXPECT_TRUE(shows("Working\u2026"));
  EXPECT_FALSE(item("field", "##credit-name") == nullptr);
  EXPECT_FALSE(item("button", "Browse")->enabled);
  // Cancel stays usable during a job, so the form can still be left.
  EXPECT_TRUE(item("button", "Cancel")->enabled);
  release.set_value();
  run_until([&] { return !app().job_slot.holds_job(); }, "the job to end");
  // The slot is empty now, but the items still come from a frame drawn before that was known; one
  // more frame shows the form enabled.
  run();
  EXPECT_FALSE(shows("Working\u2026"));
  EXPECT_TRUE(item("button", "Browse")->enabled);
}

TEST_F(Sidebar, OpenExistingCancelledChangesNothing) {
  settle();
  app().status = StatusLine{"Kept", true, std::nullopt};
  // The answer is scripted before the click, since the picker is asked while the click is handled.
  picker->cancel();
  click("button", "Open existing");
  ASSERT_EQ(picker->calls().size(), 1u);
  EXPECT_EQ(picker->calls()[0].kind, ScriptedFileDialogs::Kind::Folder);
  EXPECT_EQ(picker->calls()[0].request.title, "");
  EXPECT_FALSE(picker->calls()[0].request.start_folder.has_value());
  // A cancelled choice leaves the old message alone, unlike a click on a row or on the heading,
  // which clears it.
  EXPECT_EQ(app().status->message, "Kept");
  EXPECT_FALSE(app().job_slot.holds_job());
}

TEST_F(Sidebar, OpenExistingWithAPickerThatCantBeShownSaysSo) {
  settle();
  picker->fail("no display to show it on");
  click("button", "Open existing");
  ASSERT_TRUE(app().status.has_value()) << "the failure is said nowhere in the window";
  EXPECT_FALSE(app().status->success);
  EXPECT_EQ(app().status->message, "The file chooser could not be opened.");
  // The picker's own reason goes into the detail, under a fixed message.
  EXPECT_EQ(app().status->detail, "no display to show it on");
  EXPECT_FALSE(app().status_from_session_job);
  EXPECT_FALSE(app().job_slot.holds_job());
}

TEST_F(Sidebar, OpenExistingOpensASignedFolderAndListsIt) {
  // Left out of the registry, so the row at the end can only come from opening the folder.
  const auto s = make_listed_session(world.dir() / "Signed", "Signed elsewhere", 2, std::nullopt,
                                     std::nullopt, /*registered=*/false);
  settle();
  app().status = StatusLine{"Old", false, std::nullopt};
  // Set to true beforehand so that the check below proves the open job resets it.
  app().status_from_session_job = true;
  picker->answer(s.folder);
  click("button", "Open existing");
  run_until([&] { return app().status && app().status->message == "Project opened."; },
            "the open job's answer");
  EXPECT_EQ(app().page, Page::session(s.folder.string()));
  EXPECT_FALSE(app().status_from_session_job);
  // The job's answer and the registry re-read are separate events, so the row may appear some
  // frames after the message and needs its own wait.
  run_until([&] { return !row_folders().empty(); }, "the new registry row");
  EXPECT_EQ(row_folders(), std::vector<std::string>{s.folder.string()});
}

TEST_F(Sidebar, OpenExistingOnAPlainFolderShowsWhy) {
  const auto plain = world.folder("Plain");
  settle();
  picker->answer(plain);
  click("button", "Open existing");
  run_until([&] { return app().status.has_value(); }, "the open job's answer");
  EXPECT_FALSE(app().status->success);
  EXPECT_NE(app().status->message.find("is not a kestrove project"), std::string::npos)
      << app().status->message;
  // A refused folder does not change the page.
  EXPECT_EQ(app().page, Page::overview());
}

TEST_F(Sidebar, NamesInAnyScriptDrawWithRealGlyphs) {
  const std::vector<std::string> names = {
      "Αρμονία στο στούντιο",  // Greek
      "Запись в студии",       // Cyrillic
      "大阪の夜録音",          // Japanese
      "부산 라이브",           // Korean
      "深圳混音室",            // Chinese
      "♫ Tape Loop ♫",
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    make_listed_session(world.dir() / ("script" + std::to_string(i)), names[i], 0);
  }
  settle();
  run();  // the atlas took the new characters in between the frames
  // The same face and size as the names in the rows, so the glyphs looked up are those the sidebar
  // uses.
  const FontRef f = font(FontFace::SemiBold, 14.5f);
  for (const std::string& name : names) {
    ASSERT_NE(item("label", name), nullptr) << name;
    for (const char* p = name.c_str(); *p != '\0';) {
      unsigned c = 0;
      // Returns the number of bytes the character took, which moves `p` to the next one; the null
      // end means the text runs to its terminator.
      p += ImTextCharFromUtf8(&c, p, nullptr);
      if (c == ' ') continue;
      // The plain lookup would return the fallback glyph for a missing character and hide the gap;
      // this one returns null.
      EXPECT_NE(f.font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << "U+" << std::hex << c << " of " << name;
    }
  }
}

TEST(SidebarText, StatusLineWording) {
  SessionFolderStatus s;
  EXPECT_EQ(sidebar_status_text(s), "no saves yet");
  s.take_count = 1;
  // A count without a time keeps both parts, with "no saves yet" standing where the time would be.
  EXPECT_EQ(sidebar_status_text(s), "1 take \u00b7 no saves yet");
  s.take_count = 12;
  s.last_timestamp = "not a time";
  // A timestamp that can't be parsed is shown as it is, not dropped.
  EXPECT_EQ(sidebar_status_text(s), "12 takes \u00b7 not a time");
}

}  // namespace
}  // namespace kestrove::gui
