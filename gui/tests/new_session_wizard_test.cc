// The new-session wizard in the whole window under the headless toolkit: the
// first step's fields, enable rules and folder picker, the scan and what
// follows it for none, one and three project files, the second step's cards,
// "Back", keeping together and splitting off, and closing.

#include <gtest/gtest.h>

#include <future>

#include "app_world.h"
#include "core/chain_verify.h"
#include "core/manifest.h"
#include "core/project_state.h"
#include "core/registry.h"
#include "core/store_paths.h"
#include "core/utf8.h"
#include "dialogs/dialog_state.h"
#include "dialogs/keep_or_split.h"
#include "dialogs/new_session_form.h"
#include "jobs/creation_jobs.h"
#include "jobs/verification_jobs.h"
#include "theme/style.h"

namespace kestrove::gui {
namespace {

using testing::AppWorld;
namespace fs = std::filesystem;

// Drives the form through the drawn window, and reads results from three places: the log of drawn
// items, the app's state, and the folders on disk. Items in the log belong to a drawn frame, so a
// test that changes state directly has to run a frame before it looks for the effect.
class Wizard : public AppWorld {
 protected:
  void SetUp() override {
    AppWorld::SetUp();
    settle();
  }
  // Opens the form through its flag instead of the button that leads to it. The second frame lets
  // sizes measured in the first take effect, so positions read afterwards are final.
  void open_form() {
    app().new_session.open = true;
    run();
    run();
  }
  // A folder holding the named files.
  fs::path folder_with(const std::string& name, std::initializer_list<const char*> files) {
    const fs::path folder = world.folder(name);
    // Each file holds its own name as content, so no two files in a folder are identical.
    for (const char* f : files) testing::write_text(folder / f, f);
    return folder;
  }
  // Fills the form as the user would: the folder through the picker, the
  // credit name typed into its field.
  void fill(const fs::path& folder, const std::string& credit) {
    // The answer has to be waiting before the press, because the picker is asked during the click.
    // Browse also fills a blank session name with the folder's name, so tests that need a blank
    // name set the folder directly instead.
    picker->answer(folder);
    click("button", "Browse");
    click("field", "##credit-name");
    // Typed characters go to the field that has focus, hence the click before. The toolkit takes
    // them up in the next frame, so the frames that follow are part of the typing.
    ImGui::GetIO().AddInputCharactersUTF8(credit.c_str());
    run();
    run();
  }
  // Presses that start jobs count once within the toolkit's double-click
  // time of the last one: a user's next press comes a moment later.
  void a_moment_later() {
    for (int i = 0; i < 20; ++i) run();
  }
  bool created() const { return app_status_is("Project created."); }
  // The casts are there because `app()` is not callable on a const object; nothing is changed
  // through them. No status at all counts as a mismatch.
  bool app_status_is(const std::string& message) const {
    return const_cast<Wizard*>(this)->app().status &&
           const_cast<Wizard*>(this)->app().status->message == message;
  }
  // An empty result means a manifest without a title, or a state that failed to load. The second
  // case is also reported as a test failure, so the two can't be confused.
  std::optional<std::string> manifest_title(const fs::path& folder) {
    auto state = load_project_state(folder);
    EXPECT_TRUE(state.ok());
    return state.ok() ? state->manifest.title : std::nullopt;
  }
};

TEST_F(Wizard, FirstStepTextsAndFields) {
  open_form();
  EXPECT_TRUE(shows("STEP 1 / 2"));
  EXPECT_EQ(item("label", "STEP 1 / 2")->color, app().palette.accent);
  EXPECT_TRUE(shows("Start signing a session"));
  for (const char* caption : {"SESSION FOLDER", "SESSION NAME", "CREDIT THIS WORK TO"}) {
    const ItemRecord* r = item("label", caption);
    ASSERT_NE(r, nullptr) << caption;
    EXPECT_EQ(r->color, tint(app().palette.ink, 0.53f));
  }
  EXPECT_EQ(item("label", "(none selected)")->color, tint(app().palette.ink, 0.48f));
  EXPECT_EQ(item("hint", "##session-name")->text, "What you'd call this session");
  EXPECT_EQ(item("hint", "##credit-name")->text, "Artist or engineer name");
  const ItemRecord* hint = item("label",
                                "This name goes into every signature made on this machine. Use "
                                "the name you'd want on a split sheet.");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->color, tint(app().palette.ink, 0.63f));
  // Its rule sits 11 points left of the text, in the 12-point indent.
  const ItemRecord* rule = item("rule", "hint-rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_FLOAT_EQ(rule->min.x, hint->min.x - 11);
  EXPECT_FLOAT_EQ(rule->max.x - rule->min.x, 2);
  const ItemRecord* copies = item("checkbox", "save-copies");
  ASSERT_NE(copies, nullptr);
  // For a checkbox the log carries the tick in `font_size`: 1 when ticked, 0 when not.
  EXPECT_EQ(copies->font_size, 1);  // ticked at start
  EXPECT_NE(copies->tooltip.find("Storage & retention"), std::string::npos);
  // The field boxes span the body; "Browse" ends at its right edge.
  const ItemRecord* name = item("field", "##session-name");
  const ItemRecord* browse = item("button", "Browse");
  EXPECT_FLOAT_EQ(browse->max.x, name->max.x);
  // The body is 44 points narrower than the form, both side margins taken together.
  EXPECT_FLOAT_EQ(name->max.x - name->min.x, kNewSessionFormWidth - 44);
  // The folder's box ends before the button starts, so a long path can't run beneath "Browse".
  EXPECT_LT(item("box", "folder-box")->max.x, browse->min.x);
}

TEST_F(Wizard, ContinueNeedsAFolderAndACreditName) {
  open_form();
  // Looks the button up anew at each call, since an earlier record describes an earlier frame.
  const auto continue_state = [&] { return item("button", "Continue"); };
  ASSERT_NE(continue_state(), nullptr);
  EXPECT_FALSE(continue_state()->enabled);
  EXPECT_EQ(continue_state()->tooltip, "Pick a folder and enter a name first");

  app().new_session.credit_name = "Ada";
  run();
  EXPECT_FALSE(continue_state()->enabled) << "no folder yet";

  app().new_session.folder = world.folder("song");
  // U+3000 is the ideographic space, which lies outside ASCII. A check that knew only ASCII blanks
  // would take this for a name and enable the button.
  app().new_session.credit_name = " \t\u3000";  // white space of every kind
  run();
  EXPECT_FALSE(continue_state()->enabled);
  // Enter submits without going through the button, so a disabled button alone is not enough: the
  // key has to obey the same readiness rule.
  tap(ImGuiKey_Enter);
  EXPECT_FALSE(app().job_slot.holds_job()) << "Enter submitted a form that isn't ready";

  app().new_session.credit_name = "  Ada  ";
  run();
  EXPECT_TRUE(continue_state()->enabled);
  EXPECT_EQ(continue_state()->tooltip, "");
  // A session name plays no part.
  EXPECT_TRUE(new_session_form_ready(app().new_session));
}

TEST_F(Wizard, BrowseFillsTheFolderAndABlankName) {
  open_form();
  // A cancelled picker must leave the folder unset, not set it to an empty path.
  picker->cancel();
  click("button", "Browse");
  EXPECT_FALSE(app().new_session.folder.has_value());

  const fs::path first = world.folder("Night Drive");
  // Spaces alone count as blank, so the picked folder's name takes their place.
  app().new_session.session_name = "   ";
  picker->answer(first);
  click("button", "Browse");
  EXPECT_EQ(app().new_session.folder, first);
  EXPECT_EQ(app().new_session.session_name, "Night Drive");
  run();
  EXPECT_TRUE(shows(first.string()));

  // A typed name stays; the folder is replaced.
  app().new_session.session_name = "My name";
  const fs::path second = world.folder("Other");
  // Appending an empty component gives the path a trailing separator, a form in which its plain
  // file name would be empty.
  picker->answer(second / "");
  click("button", "Browse");
  EXPECT_EQ(app().new_session.session_name, "My name");

  // The root has no last component: the name is left alone.
  NewSessionForm form;
  form.session_name = " ";
  take_picked_folder(form, "/");
  EXPECT_EQ(form.session_name, " ");
  EXPECT_EQ(form.folder, fs::path("/"));
  // The name is still a single space, thus blank, and gets filled this time. The trailing slash
  // has to be passed over to reach "Take 3".
  take_picked_folder(form, "/music/Take 3/");
  EXPECT_EQ(form.session_name, "Take 3");
}

TEST_F(Wizard, ALongFolderIsCutWithTheWholePathOnHover) {
  open_form();
  // The three names alone make 110 characters, before separators and the test's own directory,
  // which is more than the box can show.
  const fs::path deep =
      world.folder(std::string(30, 'a') + "/" + std::string(40, 'b') + "/" + std::string(40, 'c'));
  app().new_session.folder = deep;
  run();
  const ItemRecord* shown = nullptr;
  for (const ItemRecord& r : ui.log.items) {
    // Searched by tooltip because the drawn text is shortened and can't be predicted exactly. A
    // label that fits would carry no such tooltip and leave `shown` null.
    if (r.kind == "label" && r.tooltip == deep.string()) shown = &r;
  }
  ASSERT_NE(shown, nullptr) << "the folder text was not cut";
  // The ellipsis U+2026 takes three bytes in UTF-8, hence the last three bytes of the text.
  EXPECT_EQ(shown->text.substr(shown->text.size() - 3), "\u2026");
  // The text keeps 10 points clear of the box's edge; the small addition allows for rounding.
  EXPECT_LE(shown->max.x, item("box", "folder-box")->max.x - 10 + 0.01f);
}

TEST_F(Wizard, NoOrOneProjectFileCreatesTheSessionAtOnce) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> files;
  };
  // "mix.wav" is not a project file, so the first folder counts as having none and the second as
  // having one. Neither leaves anything to choose, so the second step is skipped. Both cases run
  // in the same app, so the second also relies on the wizard having reset itself.
  for (const Case& c : {Case{"nothing here", {"mix.wav"}}, Case{"one song", {"Song.als"}}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_with(c.name, c.files);
    open_form();
    fill(folder, "Ada");
    app().new_session.save_copies = false;
    // A leftover message from earlier work. Continue has to clear it at the press, before the scan
    // has answered, or the user would read old news as the outcome.
    app().status = StatusLine{"Old", false, std::nullopt};
    click("button", "Continue");
    EXPECT_FALSE(app().status.has_value());
    run_until([&] { return created(); }, "the session to be created");
    EXPECT_EQ(app().page, Page::session(folder.string()));
    EXPECT_TRUE(has_pointer_file(folder));
    EXPECT_EQ(manifest_title(folder), c.name);  // named after the folder by Browse
    // The unticked box reaches the stored configuration as a retention policy that keeps no
    // copies.
    EXPECT_FALSE(load_project_state(folder)->config.retention_policy.store_blobs);
    // The wizard is closed and reset; save_copies is back to true.
    const NewSessionForm& form = app().new_session;
    EXPECT_FALSE(form.open);
    EXPECT_FALSE(app().keep_or_split.keep_or_split_open);
    EXPECT_TRUE(form.credit_name.empty());
    EXPECT_TRUE(form.session_name.empty());
    EXPECT_FALSE(form.folder.has_value());
    // Finishing the wizard puts the box back to ticked, whereas cancelling leaves it as the user
    // set it; the closing test below relies on that difference.
    EXPECT_TRUE(form.save_copies);
    run();
    EXPECT_FALSE(shows("Start signing a session"));
    settle();
  }
}

TEST_F(Wizard, ABlankSessionNameCreatesNoTitleAndEnterSubmits) {
  const fs::path folder = folder_with("untitled", {});
  open_form();
  app().new_session.folder = folder;
  // Set directly, because Browse would replace the blank name with the folder's and the untitled
  // case would never arise.
  app().new_session.session_name = "  ";
  app().new_session.credit_name = " Ada ";
  run();
  tap(ImGuiKey_Enter);
  run_until([&] { return created(); }, "the session to be created");
  // Without a title the session is named after its folder.
  const auto title = manifest_title(folder);
  // The display name falls back to the last part of the path, so a session without a title still
  // has something to be called by.
  EXPECT_EQ(session_display_name(title, folder.string()), "untitled");
  auto state = load_project_state(folder);
  // Blanks around the credit name matter only when deciding whether the form is ready. The name
  // itself is recorded exactly as typed.
  EXPECT_EQ(state->manifest.contributors.back().display_name, " Ada ");
}

TEST_F(Wizard, ThreeProjectFilesOpenTheSecondStep) {
  // Given out of order on purpose: the cards below must come sorted by name, whatever order the
  // files were made or found in.
  const fs::path folder = folder_with("album", {"b Song.als", "a Song.rpp", "c.Song.ptx"});
  open_form();
  fill(folder, "Ada");
  click("button", "Continue");
  run_until([&] { return app().keep_or_split.keep_or_split_open; }, "the second step");
  run();
  EXPECT_FALSE(app().new_session.open);
  EXPECT_TRUE(shows("STEP 2 / 2"));
  EXPECT_TRUE(shows("Three songs in this folder"));
  EXPECT_TRUE(shows(
      "Keep them together if they're one record. Split them if each one gets delivered on its "
      "own."));
  const ItemRecord* keep = item("card", "keep-card");
  ASSERT_NE(keep, nullptr);
  // The log joins a card's title and its description with a line break.
  EXPECT_EQ(keep->text, "One session, three songs\nOne shared history covering every file.");
  EXPECT_EQ(keep->color, app().palette.accent) << "the keep card is chosen at first";
  const auto cards = items("card", "split-card");
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0]->text, "a Song.rpp\nGive it its own session and subfolder.");
  EXPECT_EQ(cards[1]->text, "b Song.als\nGive it its own session and subfolder.");
  EXPECT_EQ(cards[2]->text, "c.Song.ptx\nGive it its own session and subfolder.");
  // While the keep card is chosen there is no subfolder to name, so the field isn't drawn at all.
  EXPECT_EQ(item("field", "##subdirectory-name"), nullptr);
  EXPECT_TRUE(item("button", "Create")->enabled);
  EXPECT_TRUE(item("button", "Back")->enabled);

  // Choosing a file fills the name with its stem once; the field shows under it.
  click_nth("card", "split-card", 0);
  // A choice of 0 means keeping together, and a file's choice is its card index plus one: card 0
  // gives 1, card 2 gives 3.
  EXPECT_EQ(app().keep_or_split.split_choice, 1u);
  EXPECT_EQ(app().keep_or_split.subdirectory_name, "a Song");
  run();
  const ItemRecord* field = item("field", "##subdirectory-name");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(shows("SUBDIRECTORY NAME"));
  // The field opens between the chosen card and the next one, so the cards below move down.
  EXPECT_GT(field->min.y, items("card", "split-card")[0]->max.y);
  EXPECT_LT(field->max.y, items("card", "split-card")[1]->min.y);
  click_nth("card", "split-card", 2);
  EXPECT_EQ(app().keep_or_split.split_choice, 3u);
  // Choosing another file leaves the name alone once it has been filled, because it may by then be
  // the user's own. The text can therefore name a file other than the one chosen.
  EXPECT_EQ(app().keep_or_split.subdirectory_name, "a Song");

  // Back keeps the first step's fields; Continue scans again and starts over.
  run();
  // The frame before this press matters: the name field has moved under the third card, and the
  // click needs the button's new position.
  click("button", "Back");
  EXPECT_TRUE(app().new_session.open);
  EXPECT_FALSE(app().keep_or_split.keep_or_split_open);
  EXPECT_TRUE(app().keep_or_split.found_project_files.empty());
  // Clearing the name on the way back also makes the next choice fill it again from the chosen
  // file.
  EXPECT_TRUE(app().keep_or_split.subdirectory_name.empty());
  run();
  EXPECT_TRUE(shows("Start signing a session"));
  EXPECT_EQ(app().new_session.folder, folder);
  EXPECT_EQ(item("field", "##credit-name")->text, "Ada");
  click("button", "Continue");
  run_until([&] { return app().keep_or_split.keep_or_split_open; }, "the second step again");
  // The earlier choice was 3. It must not survive a new scan, whose list could be shorter or in
  // another order.
  EXPECT_EQ(app().keep_or_split.split_choice, 0u);
  EXPECT_EQ(app().keep_or_split.found_project_files.size(), 3u);
}

TEST_F(Wizard, ManyProjectFilesScrollAndTheButtonsStayInTheWindow) {
  const fs::path folder = world.folder("box set");
  for (int i = 0; i < 14; ++i) {
    // Numbers run from 10 to 23, all of two digits, so sorting by text gives the same order as
    // counting and "Song 23.rpp" is surely last.
    testing::write_text(folder / ("Song " + std::to_string(10 + i) + ".rpp"), "x");
  }
  open_form();
  fill(folder, "Ada");
  click("button", "Continue");
  run_until([&] { return app().keep_or_split.keep_or_split_open; }, "the second step");
  // The extra frames let the cards' full height be measured first and then limited to a scroll
  // area.
  for (int i = 0; i < 3; ++i) run();
  const ItemRecord* cards = item("scroll", "choice-cards");
  ASSERT_NE(cards, nullptr) << "fourteen cards are not in a scroll area";
  const ItemRecord* create = item("button", "Create");
  ASSERT_NE(create, nullptr);
  EXPECT_LE(create->max.y, 748);
  EXPECT_GE(item("label", "STEP 2 / 2")->min.y, 0);
  std::size_t in_view = 0;
  // Cards scrolled out of sight are still logged but marked as not visible, so the log's length
  // alone would not show that the list is cut.
  for (const ItemRecord* c : items("card", "split-card")) in_view += c->visible ? 1 : 0;
  EXPECT_LT(in_view, 14u);
  // The last file can be reached and chosen.
  ui.mouse_to((cards->min.x + cards->max.x) / 2, (cards->min.y + cards->max.y) / 2);
  for (int i = 0; i < 30; ++i) {
    // Negative values scroll down. The toolkit clears the wheel at the end of a frame, so it is
    // set again for each one; more turns than needed do no harm because scrolling stops at the
    // end.
    ImGui::GetIO().MouseWheel = -5;
    run();
  }
  run();
  const auto shown = items("card", "split-card");
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_TRUE(shown.back()->visible);
  EXPECT_EQ(shown.back()->text.substr(0, shown.back()->text.find('\n')), "Song 23.rpp");
  click_nth("card", "split-card", 13);
  // Card index 13 is choice 14, which shows that a card keeps its number when the list is
  // scrolled.
  EXPECT_EQ(app().keep_or_split.split_choice, 14u);
  EXPECT_EQ(app().keep_or_split.subdirectory_name, "Song 23");

  // Three files fit without one.
  app().keep_or_split.found_project_files.resize(3);
  // The choice was 14 and only three files remain, so it has to go back to the keep card before
  // the next frame draws the list.
  app().keep_or_split.split_choice = 0;
  run();
  run();
  EXPECT_EQ(item("scroll", "choice-cards"), nullptr);
}

TEST_F(Wizard, SplittingMovesTheFileAndStartsTheSessionInItsSubfolder) {
  const fs::path folder = folder_with("album", {"One.als", "Two.als", "Three.als"});
  open_form();
  fill(folder, "Ada");
  app().new_session.session_name = "Not used by a split";
  click("button", "Continue");
  run_until([&] { return app().keep_or_split.keep_or_split_open; }, "the second step");
  run();
  run();
  ASSERT_EQ(items("card", "split-card").size(), 3u);
  // Sorted by name the files read One, Three, Two, so index 2 is "Two.als" although it was listed
  // second.
  click_nth("card", "split-card", 2);
  EXPECT_EQ(app().keep_or_split.subdirectory_name, "Two");
  // The name cleared to spaces: the stem is used all the same.
  app().keep_or_split.subdirectory_name = "   ";
  // Continue has just started a job, and Create pressed too soon after it would count as part of a
  // double click and be ignored.
  a_moment_later();
  click("button", "Create");
  run_until([&] { return created(); }, "the split session");
  const fs::path sub = folder / "Two";
  EXPECT_EQ(app().page, Page::session(sub.string()));
  EXPECT_TRUE(fs::exists(sub / "Two.als"));
  // The file is moved, not copied, while the songs that weren't chosen stay in the parent folder.
  EXPECT_FALSE(fs::exists(folder / "Two.als"));
  EXPECT_TRUE(fs::exists(folder / "One.als"));
  EXPECT_TRUE(has_pointer_file(sub));
  // Splitting starts a session only in the subfolder. The parent gets no pointer file, so it can
  // still be set up as a session later.
  EXPECT_FALSE(has_pointer_file(folder));
  // The first step's session name was meant for the whole folder, so it must not end up as the
  // title of one song.
  EXPECT_NE(manifest_title(sub), std::optional<std::string>("Not used by a split"));
  EXPECT_FALSE(app().keep_or_split.keep_or_split_open);
  EXPECT_TRUE(app().keep_or_split.found_project_files.empty());
}

TEST_F(Wizard, KeepingTogetherCreatesOneSessionForTheFolder) {
  const fs::path folder = folder_with("album", {"One.als", "Two.als"});
  open_form();
  fill(folder, "Ada");
  click("button", "Continue");
  run_until([&] { return app().keep_or_split.keep_or_split_open; }, "the second step");
  a_moment_later();
  // Enter on the untouched second step accepts the card chosen at first, which is keeping
  // together.
  tap(ImGuiKey_Enter);
  run_until([&] { return created(); }, "the session");
  EXPECT_EQ(app().page, Page::session(folder.string()));
  // The title is the folder's name that Browse had put into the blank field.
  EXPECT_EQ(manifest_title(folder), "album");
  EXPECT_TRUE(fs::exists(folder / "Two.als"));
}

TEST_F(Wizard, AnInvalidSubfolderNameEndsInTheBannerAndKeepsTheStep) {
  const fs::path folder = folder_with("album", {"One.als", "Two.als"});
  open_form();
  fill(folder, "Ada");
  click("button", "Continue");
  run_until([&] { return app().keep_or_split.keep_or_split_open; }, "the second step");
  // Both kinds of slash are refused, whatever the platform's own separator is. The two dotted
  // names would mean the folder itself and its parent, so no new subfolder would come of them.
  for (const char* bad : {"a/b", "a\\b", ".", ".."}) {
    SCOPED_TRACE(bad);
    app().keep_or_split.split_choice = 1;
    app().keep_or_split.subdirectory_name = bad;
    a_moment_later();
    click("button", "Create");
    // Waiting for just any status works because the previous pass cleared its own at the end;
    // otherwise the wait would end at once on the old refusal.
    run_until([&] { return app().status.has_value(); }, "the job's refusal");
    EXPECT_FALSE(app().status->success);
    EXPECT_NE(app().status->message.find("isn't a valid subdirectory name"), std::string::npos)
        << app().status->message;
    EXPECT_TRUE(app().keep_or_split.keep_or_split_open);
    EXPECT_EQ(app().keep_or_split.subdirectory_name, bad);
    // The name is refused before anything is moved, so the file is still where it was and the user
    // can correct the name and try again.
    EXPECT_TRUE(fs::exists(folder / "One.als"));
    app().status.reset();
  }
}

TEST_F(Wizard, AFolderThatCantBeReadIsSaidInsideTheFormWhichKeepsItsFields) {
  const fs::path folder = folder_with("gone", {"Song.als"});
  open_form();
  fill(folder, "Ada");
  // The folder disappears between being picked and being scanned, so the form is valid and the
  // failure comes from the job.
  fs::remove_all(folder);
  click("button", "Continue");
  run_until([&] { return app().status.has_value(); }, "the scan's failure");
  run();
  run();
  const std::string message = app().status->message;
  EXPECT_FALSE(app().status->success);
  // The path is part of the message, which lets the user see which folder is meant.
  EXPECT_NE(message.find("failed to read " + folder.string()), std::string::npos) << message;
  // The form stays, with what was typed and chosen, and says what went wrong
  // above its buttons, in the danger colour.
  const NewSessionForm& form = app().new_session;
  EXPECT_TRUE(form.open);
  EXPECT_EQ(form.folder, folder);
  EXPECT_EQ(form.credit_name, "Ada");
  EXPECT_EQ(form.session_name, "gone");
  const ItemRecord* error = item("label", "dialog-error");
  ASSERT_NE(error, nullptr) << "the failure is not said inside the form";
  EXPECT_EQ(error->text, message);
  EXPECT_EQ(error->color, app().palette.warn);
  const ItemRecord* ticked = item("checkbox", "save-copies");
  const ItemRecord* next = item("button", "Continue");
  ASSERT_NE(ticked, nullptr);
  ASSERT_NE(next, nullptr);
  // Checked by position: below the last input and above the buttons, where someone about to press
  // Continue again will see it.
  EXPECT_GT(error->min.y, ticked->max.y);
  EXPECT_LT(error->max.y, next->min.y);
  // Wrapped within the form.
  EXPECT_LE(error->max.x, next->max.x + 0.5f);

  // Once the folder is there again, Continue goes on; the old failure goes.
  fs::create_directories(folder);
  testing::write_text(folder / "Song.als", "x");
  // The failed attempt also began with a press of Continue, so the next one has to keep its
  // distance in time.
  a_moment_later();
  click("button", "Continue");
  // Pressing Continue removes the old failure, so the first status seen here is the new outcome.
  // If the old one had stayed, the check for success that follows would fail and print it.
  run_until([&] { return app().status.has_value(); }, "the session to be created");
  ASSERT_TRUE(created()) << app().status->message;
  settle();
  open_form();
  // A form opened afresh must not show a failure from its earlier use.
  EXPECT_EQ(item("label", "dialog-error"), nullptr);
}

// A folder picker that can't be shown is said inside the form, which keeps
// what was chosen and typed; the status line behind says it too.
TEST_F(Wizard, APickerThatCantBeShownIsSaidInsideTheForm) {
  const fs::path folder = folder_with("song", {"Song.als"});
  open_form();
  fill(folder, "Ada");
  // Differs from a cancelled picker, which is the user's own decision and reports nothing; here
  // the chooser never appeared and that has to be said.
  picker->fail("no display to show it on");
  click("button", "Browse");
  run();
  EXPECT_TRUE(app().new_session.open);
  EXPECT_EQ(app().new_session.folder, folder);
  EXPECT_EQ(app().new_session.credit_name, "Ada");
  const ItemRecord* error = item("label", "dialog-error");
  ASSERT_NE(error, nullptr) << "the failure is not said inside the form";
  EXPECT_EQ(error->text, "The file chooser could not be opened: no display to show it on");
  ASSERT_TRUE(app().status.has_value());
  EXPECT_FALSE(app().status->success);
  // The status keeps the bare reason as its detail, while the form shows it with the explanation
  // in front.
  EXPECT_EQ(app().status->detail, "no display to show it on");
  EXPECT_FALSE(app().status_from_session_job) << "the form is no session page's dialog";
}

TEST_F(Wizard, ClosingEitherStepResetsTheFields) {
  open_form();
  app().new_session.folder = world.folder("x");
  app().new_session.credit_name = "Ada";
  app().new_session.session_name = "Name";
  app().new_session.save_copies = false;
  run();
  click("button", "Cancel");
  EXPECT_FALSE(app().new_session.open);
  EXPECT_FALSE(app().new_session.folder.has_value());
  EXPECT_TRUE(app().new_session.credit_name.empty());
  EXPECT_TRUE(app().new_session.session_name.empty());
  // Cancel clears what describes one session, but the box is more of a preference and is left as
  // it was.
  EXPECT_FALSE(app().new_session.save_copies) << "the checkbox keeps its state";
  open_form();
  EXPECT_TRUE(shows("(none selected)"));
  // A 0 here is the unticked state, now read from the drawn form and not just from the app's data.
  EXPECT_EQ(item("checkbox", "save-copies")->font_size, 0);

  // Escape on the second step: the wizard ends, the first step stays shut.
  app().new_session.folder = world.folder("y");
  app().new_session.credit_name = "Ada";
  // The steps are never open together, so the first is shut before the second is opened by hand.
  // No scan runs, and the paths below need not exist.
  app().new_session.open = false;
  app().keep_or_split.keep_or_split_open = true;
  app().keep_or_split.found_project_files = {"/y/a.als", "/y/b.als"};
  run();
  run();
  tap(ImGuiKey_Escape);
  EXPECT_FALSE(app().keep_or_split.keep_or_split_open);
  EXPECT_FALSE(app().new_session.open);
  // The first step's fields are cleared too, although that form was already shut: leaving the
  // wizard at either step ends the whole of it.
  EXPECT_FALSE(app().new_session.folder.has_value());
  EXPECT_TRUE(app().keep_or_split.found_project_files.empty());
}

TEST_F(Wizard, CancelDuringTheScanDropsItsAnswer) {
  const fs::path folder = folder_with("album", {"One.als", "Two.als"});
  open_form();
  app().new_session.folder = folder;
  app().new_session.credit_name = "Ada";
  run();
  // The scan, held until the form has been cancelled.
  std::promise<void> release;
  // A shared future can be copied, so the lambda that holds it can be copied too, which a plain
  // future would prevent.
  auto released = release.get_future().share();
  launch_dialog_job(app(), app().new_session.open, DialogJobLaunch{true, false, std::nullopt},
                    [&](App& a) {
                      start_job_body(a.job_slot, JobResultKind::FolderScanned,
                                     [released, folder](JobSender sender) {
                                       // Blocks the job away from the thread that draws, so the
                                       // frames below go on while the scan is held. The wait ends
                                       // only at `set_value`, which therefore has to come before
                                       // `settle`.
                                       released.wait();
                                       run_scan_folder_job(std::move(sender), folder);
                                     });
                    });
  run();
  EXPECT_TRUE(shows("Working\u2026"));
  // Cancel has to stay usable while a job runs, since it is the way out of a slow scan. Continue
  // is off so that no second scan can start beside the first.
  EXPECT_TRUE(item("button", "Cancel")->enabled);
  EXPECT_FALSE(item("button", "Continue")->enabled);
  click("button", "Cancel");
  EXPECT_FALSE(app().new_session.open);
  EXPECT_FALSE(app().new_session.folder.has_value());
  // Let go only after the cancel. The scan then really runs and finds two project files, an answer
  // that would open the second step if it were still wanted.
  release.set_value();
  settle();
  EXPECT_FALSE(app().keep_or_split.keep_or_split_open);
  EXPECT_FALSE(app().new_session.open);
  // Dropping the answer means no session and no message either: the user has already left, and a
  // late result would come from nowhere.
  EXPECT_FALSE(has_pointer_file(folder));
  EXPECT_FALSE(app().status.has_value());
}

TEST(KeepOrSplitText, FileStems) {
  // Only the last extension is cut, so "Song.v2.als" keeps its ".v2". A name that starts with its
  // only dot has no extension and is kept whole, which means a subfolder name made from it is
  // never empty.
  EXPECT_EQ(file_stem_text("/a/Song.als"), "Song");
  EXPECT_EQ(file_stem_text("/a/Song.v2.als"), "Song.v2");
  EXPECT_EQ(file_stem_text("/a/.als"), ".als");
  EXPECT_EQ(file_stem_text("/a/Song"), "Song");
}

// A folder named with a byte that is not UTF-8, picked with "Browse", works
// like any other: the session is created under the folder's real path, its
// page opens loaded (not moved), the sidebar lists it, drawn readably, a take
// signs, and after a restart the registry still leads to it. Moved to another
// such name, it is re-linked there.
TEST_F(Wizard, AFolderNamedWithBytesThatAreNotUtf8WorksLikeAnyOther) {
  // In UTF-8 the byte 0xE9 announces a sequence of three bytes, and none follow here, so the name
  // is not valid text. It is a proper file name all the same where names are plain bytes.
  const fs::path folder = folder_with("caf\xe9", {"Song.rpp"});
  const auto loaded = [&] { return std::holds_alternative<ProjectState>(app().session_state); };
  const auto sidebar_row = [&] { return item("row", "session-row"); };
  const auto page_folder = [&] { return app().page.session_folder; };
  // The sidebar's line under the session's name, once its folder was checked.
  const auto sidebar_says = [&](std::string_view start) {
    for (const ItemRecord& r : ui.log.items) {
      if (r.kind == "label" && r.text.starts_with(start)) return true;
    }
    return false;
  };
  // What is drawn is readable text, whatever the path's bytes.
  const auto all_drawn_text_is_utf8 = [&] {
    for (const ItemRecord& r : ui.log.items) {
      EXPECT_TRUE(is_valid_utf8(r.text)) << r.kind << " " << r.id;
      EXPECT_TRUE(is_valid_utf8(r.tooltip)) << r.kind << " " << r.id;
    }
  };
  open_form();
  fill(folder, "Ada");
  // The title is text, so the stray byte is replaced by U+FFFD. Only what is shown or typed goes
  // through this; the path itself must keep its bytes.
  EXPECT_EQ(app().new_session.session_name, "caf\ufffd");
  click("button", "Continue");
  run_until([&] { return created(); }, "the session to be created");
  // Compared in native form, because a path rebuilt from the readable text would name a folder
  // that doesn't exist. Page and registry both have to hold the raw bytes.
  EXPECT_EQ(page_folder(), folder.native());
  ASSERT_EQ(world.registry().projects.size(), 1u);
  EXPECT_EQ(world.registry().projects[0].project_path, folder.native());
  settle();
  ASSERT_TRUE(loaded()) << std::get<SessionLoadFailed>(app().session_state).message;
  EXPECT_FALSE(shows("Can't find this session's folder."));
  run_until([&] { return sidebar_says("no saves yet"); }, "the sidebar's check of the folder");
  ASSERT_NE(sidebar_row(), nullptr);
  // The row shows the readable form of the path, and so does its tooltip, even though the row
  // leads to the native path.
  EXPECT_EQ(sidebar_row()->text, path_text(folder));
  EXPECT_EQ(sidebar_row()->tooltip, path_text(folder));
  EXPECT_EQ(sidebar_row()->color, app().palette.accent) << "the open session's row";
  EXPECT_FALSE(shows("Folder moved"));
  EXPECT_NE(item("label", path_text(folder)), nullptr) << "the header's folder line";
  all_drawn_text_is_utf8();

  a_moment_later();
  click("button", "Sign this take");
  run_until([&] { return app_status_is("Saved 1 file(s)."); }, "the take to be signed");
  settle();
  const ProjectState signed_state = load_project_state(folder).value();
  EXPECT_EQ(signed_state.ledger.entries.size(), 1u);
  EXPECT_FALSE(verify_chain(signed_state.manifest.contributors, signed_state.ledger.entries).issue);

  // After a restart the registry leads to the session: its row opens it.
  restart();
  settle();
  EXPECT_EQ(app().page, Page::overview());
  run_until([&] { return sidebar_says("1 take \u00b7 "); }, "the sidebar's check of the folder");
  EXPECT_FALSE(shows("Folder moved"));
  click("row", "session-row");
  EXPECT_EQ(page_folder(), folder.native());
  settle();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(std::get<ProjectState>(app().session_state).ledger.entries.size(), 1u);

  // Moved: its page says so, and "Point to a new location" re-links it.
  const fs::path moved = world.dir() / "caf\xea";
  fs::rename(folder, moved);
  restart();
  // Goes straight to the old path, as if the session were still open there, since that is the page
  // that offers the re-link.
  app().page = Page::session(folder.native());
  settle();
  EXPECT_TRUE(shows("Can't find this session's folder."));
  run_until([&] { return shows("Folder moved"); }, "the sidebar's check of the moved folder");
  all_drawn_text_is_utf8();
  picker->answer(moved);
  click("button", "Point to a new location");
  run_until([&] { return app_status_is("Session re-linked to its new folder."); },
            "the session to be re-linked");
  EXPECT_EQ(page_folder(), moved.native());
  // The one entry is changed in place, so the registry leads to the new folder and keeps no second
  // entry for the old one.
  EXPECT_EQ(world.registry().projects.at(0).project_path, moved.native());
  settle();
  ASSERT_TRUE(loaded());
  // The take signed before the move is still counted, which shows that the re-link found the same
  // history and did not start a new one.
  run_until([&] { return sidebar_says("1 take \u00b7 "); }, "the sidebar's check of the folder");
  EXPECT_FALSE(shows("Folder moved"));
  EXPECT_EQ(sidebar_row()->text, path_text(moved));
}

}  // namespace
}  // namespace kestrove::gui
