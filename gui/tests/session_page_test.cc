// The session page's blocks under the headless toolkit, drawn from loaded
// states built in memory: the header, the history rows of every kind, the
// covered files, the job notice of every job kind, the sign-this-take panel's
// states and the folder-missing view's buttons.

#include "views/session/session_page.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/create_app.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "platform/file_dialogs_fake.h"
#include "session_world.h"
#include "views/session/job_notice.h"
#include "views/session/session_header.h"
#include "views/session/session_view.h"
#include "views/session/sign_take_panel.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;
using testing::Headless;

// Tests draw the page for this path from states held in memory. Its last component doubles as the
// expected session name when a title is absent or blank, and the test that presses the sign button
// relies on the folder not being listable.
constexpr const char* kFolder = "/music/Night Drive";

// Without a device label the contributor is known by name alone. The history test sets one on a
// second identity of the same person, to see a move to a new machine name the device instead of
// the person.
Contributor person(std::string id, std::string name,
                   std::optional<std::string> device = std::nullopt) {
  Contributor c;
  c.contributor_id = std::move(id);
  c.display_name = std::move(name);
  c.device_label = std::move(device);
  return c;
}

// One file an entry covers. `saved` picks the storage kind in entry(): a saved file counts as a
// full copy in the history row, an unsaved one as a fingerprint.
struct Ref {
  std::string path;
  std::uint64_t size = 1024;
  bool saved = false;
};

// Builds a ledger entry whose defaults fit state_of(): the signer "c-ada" is its default
// contributor, so an entry made from a type alone resolves to the name Ada. The time is fixed,
// which lets tests spell out the whole date line.
LedgerEntry entry(EventType type, std::string who = "c-ada",
                  std::optional<std::string> note = std::nullopt, std::vector<Ref> refs = {},
                  std::string time = "2026-01-01T10:00:00+00:00") {
  // Counts on across the whole test program, so ids never repeat within a run but their numbers
  // depend on which tests ran before. Expectations should not name a generated id.
  static int n = 0;
  LedgerEntry e;
  e.entry_id = "e-" + std::to_string(++n);
  e.contributor_id = std::move(who);
  e.event_type = type;
  e.timestamp_local = std::move(time);
  e.notes = std::move(note);
  // Sixteen distinct characters and 48 zeros give 64, the length of a hex SHA-256. The varied
  // start lets the row test see where the hash is cut: after twelve characters, "0123456789ab".
  // Entries share this hash, so it can't tell them apart.
  e.entry_hash = "0123456789abcdef" + std::string(48, '0');
  for (const Ref& r : refs) {
    ContentReference ref;
    ref.byte_size = r.size;
    ref.storage = ContentStorage{r.saved ? "blob_store" : "local_only", r.path};
    e.content_refs.push_back(ref);
  }
  return e;
}

// Wraps entries, given oldest first, in a loaded session. The manifest's sequence and head hash
// are taken from the ledger so that the two agree, whatever the test passes in.
ProjectState state_of(std::vector<LedgerEntry> entries,
                      std::vector<Contributor> contributors = {person("c-ada", "Ada")},
                      std::optional<std::string> title = std::string("Night Drive")) {
  ProjectState s;
  s.paths.folder = kFolder;
  s.manifest.work_id = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718";
  s.manifest.title = std::move(title);
  // Late evening at five hours behind UTC: 23:30 on 5 March is 04:30 on 6 March in UTC. The header
  // is expected to say 6 March, which shows that the offset is applied and the date isn't just cut
  // from the text.
  s.manifest.created_at = "2025-03-05T23:30:00-05:00";
  s.manifest.contributors = std::move(contributors);
  s.ledger.entries = std::move(entries);
  // Counted from the stored vector, because the parameter has been moved from by now.
  s.manifest.current_sequence = s.ledger.entries.size();
  // With no entries there is no last hash to copy, and back() on an empty vector is undefined, so
  // the head hash keeps its default.
  if (!s.ledger.entries.empty()) s.manifest.current_head_hash = s.ledger.entries.back().entry_hash;
  return s;
}

// A job of the session at `folder` the test finishes when it wants.
class HeldJob {
 public:
  // Occupies the app's job slot with a body that blocks until this object is destroyed, which
  // makes "a job is running" a steady state for as many frames as a test needs. Call it once per
  // object: a promise hands out its future a single time and throws on a second request.
  void start(App& app, JobKind kind, const std::string& folder = kFolder) {
    // The page's wording follows this byte, not the slot's result kind. That is why the body can
    // use one harmless result for whatever kind the test pretends to run.
    app.job_kind = job_kind_byte(kind);
    auto future = promise_.get_future().share();
    // The shared future is captured by value, so the waiting thread holds its own reference to the
    // promise's state and does not depend on this object's lifetime.
    start_job_body(app.job_slot, JobResultKind::ProjectUntracked, [future](JobSender sender) {
      future.wait();
      sender.send(JobResult::ProjectUntracked{JobStatus{}});
    });
    // The tag says which session the job belongs to. With another folder here the page is still
    // busy, but shows neither the signing text nor a notice.
    app.job_slot.tag_session(folder);
  }
  // Releases the waiting body. It has to run before the fixture's TearDown, which waits for job
  // threads to end, so tests keep the object as a local. The app's slot and job kind are left as
  // they are; a test that goes on afterwards clears them itself.
  ~HeldJob() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
};

// Drives the real page function without a window system: load() plants a state in the app, draw()
// runs one frame, and the item log of that frame is what the tests query. Clicks go back through
// the same page code, so their effects show up in the app's dialog flags, job slot and status.
class SessionPageBlocks : public ::testing::Test {
 protected:
  // Dates on the page are expected in UTC, so the process's time zone is pinned before the first
  // test of the suite; otherwise "6 Mar 2025" would depend on the machine running the tests.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void SetUp() override {
    CreateAppOptions options;
    options.load_fonts = false;
    options.settings_folder_override = std::optional<std::filesystem::path>();
    app_ = create_app(options);
  }
  // The order matters: the slot lets go of its job, the app goes away, and then the background
  // threads get ten seconds to finish. A thread still running after that fails the test here
  // instead of disturbing the next one.
  void TearDown() override {
    app_->job_slot.clear();
    app_.reset();
    EXPECT_TRUE(wait_for_jobs(10s));
  }

  // Puts the app in the condition of having finished loading this folder. Page, loaded folder and
  // state folder name the same path, so the state counts as belonging to the page being drawn. The
  // generation rises with each call, which marks a second load within one test as a new state.
  void load(ProjectState state) {
    app_->page = Page::session(kFolder);
    app_->session_state = std::move(state);
    ++app_->session_generation;
    app_->loaded_session_folder = kFolder;
    app_->session_state_folder = kFolder;
  }

  void draw() {
    ui_.window_frame([&] { show_session_page(*app_, kFolder); }, ImVec2(8, 8));
  }

  // Lists matching items of the last frame in drawing order, which is what lets tests compare
  // whole sequences. An empty id matches any id. The pointers lead into the log, so take what a
  // later frame is to be compared with as a copy.
  std::vector<const ItemRecord*> all(std::string_view kind, std::string_view id = {}) const {
    std::vector<const ItemRecord*> out;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == kind && (id.empty() || r.id == id)) out.push_back(&r);
    }
    return out;
  }
  std::vector<std::string> texts(std::string_view kind, std::string_view id = {}) const {
    std::vector<std::string> out;
    for (const ItemRecord* r : all(kind, id)) out.push_back(r->text);
    return out;
  }
  // Finds the first button with exactly this text, or null. A null result is itself an expectation
  // in places, such as the toggle that a short file list must not have.
  const ItemRecord* button(std::string_view text) const {
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == "button" && r.text == text) return &r;
    }
    return nullptr;
  }
  void click(const ItemRecord& r) {
    ui_.click(r, [&] { draw(); });
  }
  // The key buttons of the identity section (the key missing) and the open
  // flag each one sets.
  std::vector<std::pair<std::string, bool*>> key_buttons() {
    // The flags are pointers into the live app state, so a test can check that a click set one and
    // put it back before trying the next button. The entry for restoring is on the page only while
    // the key is known to be missing.
    return {{"New machine", &app_->move_machine.move_machine_open},
            {"I lost my key", &app_->start_new_key.start_new_key_open},
            {"Back up my key", &app_->backup_key.backup_key_open},
            {"Restore from backup", &app_->restore_key.restore_key_open}};
  }
  // Whether resting the pointer on the item shows its hover text, enabled or
  // not. The pointer is taken away again afterwards.
  bool hover_shows_tooltip(const ItemRecord& r) {
    // Rests the pointer on the middle of the item.
    ui_.mouse_to((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    bool shown = false;
    // Several frames are drawn because a tooltip need not appear in the first frame after the
    // pointer arrives. The result is overwritten each time, so the third frame decides.
    for (int i = 0; i < 3; ++i) {
      draw();
      // This is the name Dear ImGui gives its first tooltip window. The window object stays around
      // once created, so finding it proves nothing; Active tells whether it was submitted in the
      // current frame.
      const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      shown = tip != nullptr && tip->Active;
    }
    // Moving off the screen and drawing once more takes the hover away, so that a tooltip from
    // this item isn't mistaken for the next one's.
    ui_.mouse_to(-100, -100);
    draw();
    return shown;
  }

  // The height leaves room for the page's blocks without scrolling. The test of many covered files
  // lowers it to 748 to get an ordinary first screen.
  Headless ui_{ImVec2(1080, 2400)};
  std::unique_ptr<App> app_;
};

// Runs the header through titles, signers, takes and dates. A title is trimmed, and a missing or
// blank one gives way to the folder's name. Saves, checkpoints and bounces count as takes;
// settings changes and key rotations don't. Names are listed once by exact spelling, so Alice,
// Bob, Alice, alice becomes "Alice, Bob, alice". A creation time that can't be parsed is shown as
// written.
TEST_F(SessionPageBlocks, HeaderWordsNameSignersTakesAndDate) {
  struct Case {
    const char* what;
    std::optional<std::string> title;
    std::vector<Contributor> people;
    std::vector<LedgerEntry> entries;
    std::string created_at;
    std::string name, signed_by, takes, since;
    // Whether the evidence pack button is expected to be enabled, which in these cases goes with
    // having at least one take.
    bool evidence;
  };
  // Three hundred of a wide letter are far more than the name's line can hold, so the cut is
  // certain to happen.
  const std::string long_title(300, 'W');
  const std::vector<Case> cases = {
      {"no takes",
       "Night Drive",
       {person("c-ada", "Ada")},
       {},
       "2025-03-05T23:30:00-05:00",
       "Night Drive",
       "Signed by Ada",
       "0 takes",
       "since 6 Mar 2025",
       false},
      {"one take and a settings change",
       "  Night Drive  ",
       {person("c-ada", "Ada")},
       {entry(EventType::SessionSave), entry(EventType::ConfigChange)},
       "2026-07-04T09:00:00+00:00",
       "Night Drive",
       "Signed by Ada",
       "1 take",
       "since 4 Jul 2026",
       true},
      {"only a settings change",
       std::nullopt,
       {person("c-ada", "Ada")},
       {entry(EventType::ConfigChange)},
       "not a date",
       "Night Drive",
       "Signed by Ada",
       "0 takes",
       "since not a date",
       false},
      {"several signers, one name twice",
       "   ",
       {person("c-1", "Alice"), person("c-2", "Bob"), person("c-3", "Alice"),
        person("c-4", "alice")},
       {entry(EventType::ManualCheckpoint), entry(EventType::BounceExport),
        entry(EventType::KeyRotation)},
       "2025-03-05T23:30:00-05:00",
       "Night Drive",
       "Signed by Alice, Bob, alice",
       "2 takes",
       "since 6 Mar 2025",
       true},
      {"no contributors",
       "Song",
       {},
       {},
       "2025-03-05T23:30:00-05:00",
       "Song",
       "Signed by ",
       "0 takes",
       "since 6 Mar 2025",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectState s = state_of(c.entries, c.people, c.title);
    // Replaces the default time from state_of(), which has no parameter for it.
    s.manifest.created_at = c.created_at;
    load(std::move(s));
    draw();
    EXPECT_NE(ui_.log.find_text(c.name), nullptr);
    const ItemRecord* signers = ui_.log.find_text(c.signed_by);
    ASSERT_NE(signers, nullptr);
    // Stays the same for any list of signers, the empty one included.
    EXPECT_EQ(signers->tooltip,
              "Includes every signing identity this session has ever used, including past "
              "machines.");
    EXPECT_NE(ui_.log.find_text(c.takes), nullptr);
    const ItemRecord* since = ui_.log.find_text(c.since);
    ASSERT_NE(since, nullptr);
    // Searching backwards from position 0 is a starts-with test. The wording after the prefix is
    // left open here.
    EXPECT_EQ(since->tooltip.rfind("Exact: ", 0), 0u);
    ASSERT_NE(button(kEvidencePack), nullptr);
    EXPECT_EQ(button(kEvidencePack)->enabled, c.evidence);
    EXPECT_NE(button(kStopTracking), nullptr);
    EXPECT_NE(ui_.log.find_text(kFolder), nullptr);
  }

  // A long name is cut to its line; hovering shows it whole with the id.
  load(state_of({}, {person("c-ada", "Ada")}, long_title));
  draw();
  const ItemRecord* name = nullptr;
  // The name can't be looked up by its text, since where it is cut depends on the font's widths.
  // Its first letters identify it instead.
  for (const ItemRecord& r : ui_.log.items) {
    if (r.kind == "label" && r.text.rfind("WWW", 0) == 0) name = &r;
  }
  ASSERT_NE(name, nullptr);
  EXPECT_LT(name->text.size(), long_title.size());
  // The ellipsis takes three bytes in UTF-8, so the last three bytes of the text must be exactly
  // that character.
  EXPECT_EQ(name->text.substr(name->text.size() - 3), "\u2026");
  EXPECT_EQ(name->tooltip,
            long_title + "\nInternal project ID: 5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f60718");
  // The shortened name has to end before the first header button begins; otherwise text and button
  // would overlap.
  EXPECT_LT(name->max.x, button(kEvidencePack)->min.x);
}

// Checks that opening a header dialog starts it afresh, then that the same header keeps its layout
// under a running job. The leftover rename text and checkpoint set below stand for an earlier use
// of the dialogs.
TEST_F(SessionPageBlocks, HeaderActionsWhileIdleAndWhileAJobRuns) {
  load(state_of({entry(EventType::SessionSave)}));
  app_->rename.rename_text = "left over";
  app_->evidence_pack.selected_checkpoint = "e-old";
  draw();
  // A copy, because the log is refilled by each frame and this position is compared with a frame
  // drawn much later.
  const ItemRecord stop = *button(kStopTracking);
  EXPECT_EQ(stop.color, app_->palette.warn);
  click(*button(kEvidencePack));
  EXPECT_TRUE(app_->evidence_pack.evidence_pack_open);
  // The old choice must not carry over into a newly opened dialog: it could name an entry of
  // another session or an outdated one.
  EXPECT_FALSE(app_->evidence_pack.selected_checkpoint.has_value());
  // Closed through its flag, so the dialog isn't open over the header when the next click comes.
  app_->evidence_pack.evidence_pack_open = false;
  click(*ui_.log.find("rename-session"));
  EXPECT_TRUE(app_->rename.rename_open);
  // The field starts from the session's current title and not from what was typed last time.
  EXPECT_EQ(app_->rename.rename_text, "Night Drive");
  // Close the rename dialog (Escape), then STOP TRACKING opens its own.
  ui_.tap(ImGuiKey_Escape, [&] { show_session_page(*app_, kFolder); });
  draw();
  ASSERT_FALSE(app_->rename.rename_open);
  click(*button(kStopTracking));
  EXPECT_TRUE(app_->delete_history.delete_history_open);
  app_->delete_history.delete_history_open = false;

  // Taken while the slot is still free, as the second idle position to hold against the busy
  // frame.
  const ItemRecord evidence = *button(kEvidencePack);

  // While a job runs both buttons keep their places, so that a click meant
  // for one never lands on the other; they can't act, and say why.
  HeldJob job;
  job.start(*app_, JobKind::Verify);
  draw();
  // Both buttons are compared edge by edge with their idle selves. Left, right and top have to
  // match exactly, so even a label that changed width would fail.
  for (const ItemRecord* idle : {&stop, &evidence}) {
    SCOPED_TRACE(idle->text);
    const ItemRecord* busy = button(idle->text);
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->enabled);
    EXPECT_EQ(busy->min.x, idle->min.x);
    EXPECT_EQ(busy->max.x, idle->max.x);
    EXPECT_EQ(busy->min.y, idle->min.y);
    // The quoted part is the title of the running job's notice, here the one for checking the
    // history. A reworded notice title has to be changed in this text too.
    EXPECT_EQ(busy->tooltip,
              "Available again once \u201cChecking the history\u2026\u201d is done.");
    EXPECT_TRUE(hover_shows_tooltip(*busy));
    click(*busy);
  }
  EXPECT_FALSE(app_->delete_history.delete_history_open);
  EXPECT_FALSE(app_->evidence_pack.evidence_pack_open);
  // Renaming is not held back by a check in progress.
  EXPECT_TRUE(ui_.log.find("rename-session")->enabled);
}

// A history without a take has nothing to build a pack from: "Evidence pack"
// is disabled and says so on hover, whatever other entries it holds, and a
// click opens nothing. The first take enables it.
TEST_F(SessionPageBlocks, EvidencePackWaitsForTheFirstTake) {
  // Entry kinds that are recorded in the history but are not takes, alone and together. A new kind
  // that isn't a take belongs in this table.
  const struct {
    const char* what;
    std::vector<EventType> types;
  } cases[] = {
      {"no entry", {}},
      {"a settings change", {EventType::ConfigChange}},
      {"a move to a new machine", {EventType::KeyRotation}},
      {"a new key after a loss", {EventType::IdentityRecovery}},
      {"all three", {EventType::ConfigChange, EventType::KeyRotation, EventType::IdentityRecovery}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LedgerEntry> entries;
    for (EventType t : c.types) entries.push_back(entry(t));
    // Passed as a copy, since the same list gets a take added below and is loaded again.
    load(state_of(entries));
    draw();
    const ItemRecord* evidence = button(kEvidencePack);
    ASSERT_NE(evidence, nullptr);
    EXPECT_FALSE(evidence->enabled);
    EXPECT_EQ(evidence->tooltip, "No take yet \u2014 sign one first, then build a pack from it.");
    EXPECT_TRUE(hover_shows_tooltip(*evidence));
    click(*evidence);
    EXPECT_FALSE(app_->evidence_pack.evidence_pack_open);

    // One take on top of the same entries is the whole difference, so the button's change can't
    // come from anything else.
    entries.push_back(entry(EventType::SessionSave));
    load(state_of(entries));
    draw();
    ASSERT_TRUE(button(kEvidencePack)->enabled);
    // Once the button can act, its hover text turns from the reason it can't into what it does.
    EXPECT_EQ(button(kEvidencePack)->tooltip,
              "Assembles a shareable folder proving what this session looked like on a chosen "
              "date, and who signed it.");
    click(*button(kEvidencePack));
    EXPECT_TRUE(app_->evidence_pack.evidence_pack_open);
    // Put back for the next case, which expects the dialog closed after a click on a disabled
    // button.
    app_->evidence_pack.evidence_pack_open = false;
  }
}

// Seven entries and one cut-off line give eight rows. The entries are listed oldest first and
// drawn in reverse, with the repaired line on top. Take numbers count takes alone from the oldest,
// so the bounce is take 3 though it is the seventh entry.
TEST_F(SessionPageBlocks, HistoryRowsOfEveryKindNewestFirst) {
  LedgerEntry rotation = entry(EventType::KeyRotation, "c-alice");
  // The id names the new identity. "c-laptop" is among the contributors with a device label, so
  // its row can say where the signer moved to.
  rotation.key_rotation = KeyRotation{"c-laptop"};
  LedgerEntry rotation_unlabelled = entry(EventType::KeyRotation, "c-alice");
  // Nobody in the contributor list has this id, so the row falls back to "a new machine".
  rotation_unlabelled.key_rotation = KeyRotation{"c-nobody"};
  ProjectState s =
      state_of({entry(EventType::ConfigChange, "c-alice",
                      "Session folder relocated on this machine, from \"a\" to \"b\"."),
                entry(EventType::SessionSave, "c-alice", "", {{"Song.rpp", 2048}}), rotation,
                entry(EventType::ManualCheckpoint, "c-stranger", "bass re-amped",
                      {{"Song.rpp", 4096, true}, {"Bounces\\Mix.wav", 1536, true}}),
                rotation_unlabelled, entry(EventType::IdentityRecovery, "c-laptop"),
                entry(EventType::BounceExport, "c-alice", std::nullopt,
                      {{"Song.rpp", 100, true}, {"C:\\Users\\x\\..", 5, false}})},
               {person("c-alice", "Alice"), person("c-laptop", "Alice", "Studio laptop")});
  // The unreadable text, the reason and the line number. The last two come back in the row's
  // tooltip; the raw text does not.
  s.ledger.incomplete_tail = IncompleteLine{"{\"entry_id\":", "unexpected end", 9};
  load(std::move(s));
  draw();
  // Row indexes used further down follow this order: 0 is the repaired line, 1 the bounce, 2 the
  // recovery, 3 the rotation without a known target, 4 the checkpoint, 5 the laptop rotation, 6
  // the save and 7 the settings change.
  EXPECT_EQ(texts("row"),
            (std::vector<std::string>{"Repaired an interrupted save", "Take 3 signed",
                                      "Started a new key after a loss", "Moved to a new machine",
                                      "Take 2 signed", "Moved to a new machine", "Take 1 signed",
                                      "Settings changed"}));
  const auto rows = all("row");
  EXPECT_EQ(rows[0]->tooltip, "truncated write at line 9: unexpected end");
  EXPECT_EQ(rows[0]->color, app_->palette.warn);
  // The hover gives the raw event name, the full timestamp and the first twelve characters of the
  // entry's hash.
  EXPECT_EQ(rows[1]->tooltip, "BounceExport \u00b7 2026-01-01T10:00:00+00:00 \u00b7 0123456789ab");
  EXPECT_EQ(rows[3]->color, app_->palette.accent);
  // A settings change is drawn in faded ink, which sets it back from the takes and key events.
  EXPECT_EQ(rows[7]->color, tint(app_->palette.ink, 0.3f));
  const auto metas = texts("label", "row-meta");
  // The repaired row has none.
  ASSERT_EQ(metas.size(), 7u);
  // These indexes run one behind the row indexes, because the repaired row contributes nothing.
  // Index 2 is therefore row 3, the rotation to an unknown id.
  EXPECT_EQ(metas[2], "Jan 1, 2026 \u00b7 Alice \u2192 a new machine");
  // The checkpoint's signer, "c-stranger", isn't in the contributor list, so the row says
  // "someone" instead of showing a bare id.
  EXPECT_EQ(metas[3], "Jan 1, 2026 \u00b7 someone");
  EXPECT_EQ(metas[4], "Jan 1, 2026 \u00b7 Alice \u2192 Studio laptop");
  // Three notes for eight rows: the first save has an empty note and the bounce has none, and both
  // are treated as nothing to show. The notes keep the row order, newest first.
  EXPECT_EQ(texts("label", "row-note"),
            (std::vector<std::string>{
                "\u201cA save was cut off mid-write \u2014 the incomplete part was discarded "
                "automatically. Nothing saved before it was affected.\u201d",
                "\u201cbass re-amped\u201d",
                "\u201cSession folder relocated on this machine, from \"a\" to \"b\".\u201d"}));
  // One file without a saved copy is enough to label the line "Fingerprint only", as for the
  // bounce, where one of two is saved. Names are cut to the last path component with backslashes
  // counted as separators, so Bounces\Mix.wav is shown as Mix.wav. A path ending in ".." has no
  // file name to show and stays whole. Sizes turn to KB by 1024: 1536 bytes is 1.5 KB.
  EXPECT_EQ(texts("label", "row-files"),
            (std::vector<std::string>{
                "Fingerprint only \u00b7 Song.rpp (100 bytes) \u00b7 C:\\Users\\x\\.. (5 bytes)",
                "Full copy saved \u00b7 Song.rpp (4.0 KB) \u00b7 Mix.wav (1.5 KB)",
                "Fingerprint only \u00b7 Song.rpp (2.0 KB)"}));
  // Heights: a row with neither note nor files is 30 + 16, with both 60 + 16.
  EXPECT_FLOAT_EQ(rows[2]->max.y - rows[2]->min.y, 46);
  EXPECT_FLOAT_EQ(rows[4]->max.y - rows[4]->min.y, 76);
  // The repaired row has a note and no files: 43 + 16. Measured against the bare 46, a note adds
  // 13.
  EXPECT_FLOAT_EQ(rows[0]->max.y - rows[0]->min.y, 59);
}

// The placeholder for an empty history gives way as soon as there is any row to draw, even if that
// row is not a take: first a cut-off line with no entries, then a lone settings change.
TEST_F(SessionPageBlocks, EmptyHistoriesAndTheRepairedRowAlone) {
  load(state_of({}));
  draw();
  EXPECT_NE(ui_.log.find_text("TAKE 00"), nullptr);
  EXPECT_NE(ui_.log.find_text("No takes signed yet."), nullptr);
  EXPECT_TRUE(all("row").empty());
  EXPECT_EQ(ui_.log.find_text("Covered by this history \u2014 0 files"), nullptr);

  ProjectState tail = state_of({});
  // The entry list stays empty, so the row can come from nothing but this line.
  tail.ledger.incomplete_tail = IncompleteLine{"{", "eof", 1};
  load(std::move(tail));
  draw();
  EXPECT_EQ(ui_.log.find_text("TAKE 00"), nullptr);
  EXPECT_EQ(texts("row"), std::vector<std::string>{"Repaired an interrupted save"});

  load(state_of({entry(EventType::ConfigChange)}));
  draw();
  EXPECT_EQ(ui_.log.find_text("TAKE 00"), nullptr);
  EXPECT_EQ(texts("row"), std::vector<std::string>{"Settings changed"});
}

// Three saves mention Song.rpp with 10, 20 and 2048 bytes. It gets a single chip with the size
// from the newest save, 2.0 KB, while a.wav keeps its size from the first save, the one place it
// appears.
TEST_F(SessionPageBlocks, CoveredFilesOnePerPathNewestRecordSortedByBytes) {
  load(state_of({entry(EventType::SessionSave, "c-ada", std::nullopt,
                       {{"a.wav", 1}, {"Song.rpp", 10}}, "2026-01-01T10:00:00+00:00"),
                 entry(EventType::SessionSave, "c-ada", std::nullopt, {{"Song.rpp", 20}},
                       "2026-01-02T10:00:00+00:00"),
                 entry(EventType::SessionSave, "c-ada", std::nullopt,
                       {{"Song.rpp", 2048}, {"B.wav", 3}}, "2026-01-03T10:00:00+00:00")}));
  draw();
  const ItemRecord* heading = ui_.log.find_text("COVERED BY THIS HISTORY \u2014 3 FILES");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->tooltip,
            "Every file the signed history has ever touched \u2014 not a live scan of the folder.");
  // Ordered by byte value, so capitals come before small letters: B, S, a. An order that ignored
  // case would put a.wav first.
  EXPECT_EQ(texts("chip"), (std::vector<std::string>{"B.wav", "Song.rpp", "a.wav"}));
  EXPECT_EQ(texts("label", "chip-size"),
            (std::vector<std::string>{"3 bytes", "2.0 KB", "1 bytes"}));

  // The same path with the same size in two entries still counts once, and the heading switches to
  // the singular.
  load(state_of({entry(EventType::SessionSave, "c-ada", std::nullopt, {{"Song.rpp", 10}}),
                 entry(EventType::SessionSave, "c-ada", std::nullopt, {{"Song.rpp", 10}})}));
  draw();
  EXPECT_NE(ui_.log.find_text("COVERED BY THIS HISTORY \u2014 1 FILE"), nullptr);
}

// Twenty thousand covered files show their first rows of chips and a toggle
// for the rest, so the sign-this-take panel stays on the first screen.
TEST_F(SessionPageBlocks, ManyCoveredFilesFoldAwayBelowTheirFirstRows) {
  std::vector<Ref> refs;
  // Numbering from 100000 to 119999 gives names of equal length, so their byte order is also their
  // numeric order. The paths are distinct, so none of the 20000 folds into another.
  for (int i = 0; i < 20000; ++i) refs.push_back({"take-" + std::to_string(100000 + i) + ".wav"});
  load(state_of({entry(EventType::SessionSave, "c-ada", std::nullopt, std::move(refs))}));
  // From here on the screen is 748 high, the limit that the positions below are compared with.
  ImGui::GetIO().DisplaySize = ImVec2(1080, 748);
  // Two frames, because the scroll area knows the height of its content one frame after it was
  // drawn.
  draw();
  draw();
  const ItemRecord* sign = button(kSignThisTake);
  ASSERT_NE(sign, nullptr);
  EXPECT_LE(sign->max.y, 748) << "the sign panel is pushed below the first screen";
  // Kept to compare with after unfolding and folding again. The bounds are loose, since how many
  // chips fit in a row depends on the widths of their names.
  const std::size_t folded = texts("chip").size();
  EXPECT_GT(folded, 0u);
  EXPECT_LT(folded, 60u);
  const ItemRecord* more = button("Show all 20000 files");
  ASSERT_NE(more, nullptr);
  // The toggle sits above the sign panel, so unfolding can be reached without passing the panel.
  EXPECT_LT(more->max.y, sign->min.y);

  click(*more);
  draw();
  draw();                                   // the scroll area measures what it holds a frame later
  EXPECT_GT(texts("chip").size(), folded);  // the first screen is all chips now
  ASSERT_NE(button(kSignThisTake), nullptr);
  // The unfolded list now pushes the panel off the first screen, the very thing that folding
  // prevents.
  EXPECT_GT(button(kSignThisTake)->min.y, 748);
  // The way back follows the last chip: scrolled to, it folds them again.
  const ItemRecord* fewer = button("Show fewer files");
  ASSERT_NE(fewer, nullptr);
  EXPECT_GT(fewer->min.y, 748);
  ImGuiWindow* history = nullptr;
  // Dear ImGui builds a child window's full name from its parent's name and an id, so the scroll
  // area is found by the part the page chose and not by equality.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(w->Name).find("##session-history") != std::string_view::npos) history = w;
  }
  ASSERT_NE(history, nullptr);
  // Scrolls to the end of the unfolded content. The new position takes effect in a following
  // frame, hence the two draws before the button is looked up again.
  ImGui::SetScrollY(history, history->ScrollMax.y);
  draw();
  draw();
  fewer = button("Show fewer files");
  ASSERT_NE(fewer, nullptr);
  // The click below goes to the button's position on screen, so it must be within the visible
  // height first.
  ASSERT_LE(fewer->max.y, 748);
  click(*fewer);
  draw();
  ImGui::SetScrollY(history, 0);  // the folded page may still scroll a little
  draw();
  draw();
  // Folding again must give the same first rows as at the start. The count is comparable because
  // the scroll position was put back to the top.
  EXPECT_EQ(texts("chip").size(), folded);
  ASSERT_NE(button("Show all 20000 files"), nullptr);

  // A session with few files has no toggle.
  load(state_of({entry(EventType::SessionSave, "c-ada", std::nullopt, {{"Song.rpp", 10}})}));
  draw();
  EXPECT_EQ(texts("chip").size(), 1u);
  EXPECT_EQ(button("Show all 1 files"), nullptr);
}

// Guards the cost of a frame for a very long history: rows out of sight must not be built. The
// entries have a note and a file, so a row is 76 high and at most about 32 fit into the 2400 of
// the screen, below the limit of 40.
TEST_F(SessionPageBlocks, AHundredThousandEntriesBuildOnlyTheVisibleRows) {
  std::vector<LedgerEntry> entries;
  for (int i = 0; i < 100000; ++i) {
    entries.push_back(entry(EventType::SessionSave, "c-ada", "n", {{"Song.rpp", 1}}));
  }
  load(state_of(std::move(entries)));
  draw();
  const auto rows = texts("row");
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 40u);
  // Numbers still count from the oldest entry, so the top row has to know the total although the
  // rows beneath it were not built.
  EXPECT_EQ(rows.front(), "Take 100000 signed");
}

// Tests the decision behind the notice on its own, without a page. The arguments are the palette,
// whether a job runs and its kind, whether the status comes from a session job, the status itself,
// and the kind of the job that finished.
TEST(JobNotice, BusyTextsOfEveryKind) {
  const Palette p = resolve_theme(builtin_themes(), "tape-room");
  // Indexed by the job kind's byte, so the order must follow the numbering of the kinds. Adding a
  // kind means a pair here, a line in the reassurance list below and a higher loop bound.
  const std::vector<std::pair<const char*, const char*>> busy = {
      {"Signing this take\u2026",
       "sealing the entry with the key on this machine \u2014 you can keep working"},
      {"Checking the history\u2026", "re-reading every entry \u2014 you can keep working"},
      {"Moving to a new machine\u2026", "authorizing the new key \u2014 you can keep working"},
      {"Starting a new key\u2026", "recording the new identity \u2014 you can keep working"},
      {"Backing up your key\u2026", "encrypting a copy with your passphrase"},
      {"Restoring your key\u2026", "putting it back into this computer's secure storage"},
      {"Stopping tracking\u2026", "removing the signed history from this folder"},
      {"Renaming\u2026", "updating the session's name \u2014 you can keep working"},
      {"Checking storage\u2026", "seeing what's saved and what's eligible to clean up"},
      {"Saving storage settings\u2026",
       "updating this session's retention policy \u2014 you can keep working"},
      {"Removing saved copies\u2026", "the signed history stays exactly as it was either way"},
      {"Opening the certificate\u2026", "generating a preview copy"},
      {"Building the evidence pack\u2026",
       "copying files, writing the certificate, and signing the folder"},
      {"Re-linking this session\u2026", "checking the folder and recording the move"},
      {"Removing from your list\u2026", "the signed history itself is untouched"},
  };
  // The second line of the card after a success, in the same order as the busy texts. An empty
  // string means the card shows the job's own message and nothing beneath it.
  const std::vector<const char*> reassurance = {
      "Signed with the key on this machine.",
      "Nothing was edited or removed after the fact.",
      "The new key is now authorized to keep signing.",
      "This is now part of the visible history.",
      "Keep it somewhere other than this computer.",
      "",  // the restore's own message says it
      "The signed history was removed from this folder.",
      "",
      "",
      "Your storage settings were updated.",
      "The eligible copies were removed; the signed history is unchanged.",
      "",
      "The folder was assembled and signed.",
      "",
      ""};
  // The flag in the middle is success. The optional last part is the longer text meant for
  // hovering.
  const std::optional<StatusLine> done = StatusLine{"Done.", true, "the detail"};
  const std::optional<StatusLine> failed = StatusLine{"disk full", false, std::nullopt};
  const std::optional<StatusLine> failed_with_report =
      StatusLine{"Problem found at save #3", false, "Verification FAILED after 2 entries"};
  for (std::uint8_t k = 0; k < 15; ++k) {
    SCOPED_TRACE(static_cast<int>(k));
    // A finished status is passed along with the running job on purpose: the running job wins, and
    // "Done." must not appear.
    const auto running = decide_job_notice(p, true, k, true, done, kNoJob);
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->title, busy[k].first);
    EXPECT_EQ(running->detail, busy[k].second);
    EXPECT_EQ(running->hover, "Runs in the background; the app never blocks.");
    EXPECT_EQ(running->icon, IconKind::Spinner);
    EXPECT_EQ(running->accent, p.accent);

    // The same status with no job running. The finished kind now picks the reassurance, while
    // title and hover come from the status.
    const auto after = decide_job_notice(p, false, kNoJob, true, done, k);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->title, "Done.");
    EXPECT_EQ(after->detail, reassurance[k]);
    EXPECT_EQ(after->hover, "the detail");
    EXPECT_EQ(after->icon, IconKind::Check);

    // A failure without a detail: its whole message is the hover text, and
    // no hint points at a hover that would only repeat it.
    const auto failure = decide_job_notice(p, false, kNoJob, true, failed, k);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->title, "disk full");
    EXPECT_EQ(failure->detail, "");
    EXPECT_EQ(failure->hover, "disk full");
    EXPECT_EQ(failure->accent, p.warn);
    EXPECT_EQ(failure->icon, IconKind::Warning);
    // With a detail, the hint leads to it.
    const auto reported = decide_job_notice(p, false, kNoJob, true, failed_with_report, k);
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->detail, "Hover for the full report.");
    EXPECT_EQ(reported->hover, "Verification FAILED after 2 entries");
  }
  // No card: a running job without a kind, a status for the banner, nothing.
  EXPECT_FALSE(decide_job_notice(p, true, kNoJob, true, done, 0));
  // A status that did not come from a session job is left to the banner, even though its text is
  // there.
  EXPECT_FALSE(decide_job_notice(p, false, kNoJob, false, done, 0));
  EXPECT_FALSE(decide_job_notice(p, false, kNoJob, true, std::nullopt, 0));
  // A success after a job without a kind has no reassurance.
  EXPECT_EQ(decide_job_notice(p, false, kNoJob, true, done, kNoJob)->detail, "");
}

// The notice has a place of its own between the header and the history,
// empty when there is nothing to say: the history below stays where it is as
// the notice comes and goes.
TEST_F(SessionPageBlocks, TheNoticeHasAPlaceOfItsOwnBetweenHeaderAndHistory) {
  load(state_of({entry(EventType::SessionSave)}));
  draw();
  EXPECT_TRUE(all("card", "notice-card").empty());
  // The frame around the sign panel lies below the notice's place, so its top edge is the
  // reference for whether anything moved. at(0) throws if the frame wasn't drawn, where plain
  // indexing would read out of range.
  const float frame_top_without = all("frame", "sign-take-frame").at(0)->min.y;
  const float header_bottom = ui_.log.find_text("Signed by Ada")->max.y;

  // Three fields together make a finished session job: the status, the mark that it came from one,
  // and its kind, which selects the reassurance line.
  app_->status = StatusLine{"History looks good \u2014 1 save(s) verified.", true, "Chain ok"};
  app_->status_from_session_job = true;
  app_->finished_job_kind = job_kind_byte(JobKind::Verify);
  draw();
  const auto cards = all("card", "notice-card");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0]->text, "History looks good \u2014 1 save(s) verified.");
  EXPECT_EQ(cards[0]->tooltip, "Chain ok");
  EXPECT_NE(ui_.log.find_text("Nothing was edited or removed after the fact."), nullptr);
  // Height and position are checked against the frame without a notice: the card must fit between
  // the header's text and the sign panel's old top edge.
  EXPECT_FLOAT_EQ(cards[0]->max.y - cards[0]->min.y, 36);
  EXPECT_GT(cards[0]->min.y, header_bottom);
  EXPECT_LT(cards[0]->max.y, frame_top_without);
  EXPECT_FLOAT_EQ(all("frame", "sign-take-frame").at(0)->min.y, frame_top_without);

  // Nothing but this flag changes, so the card's disappearance depends on where the status came
  // from and not on its content.
  app_->status_from_session_job = false;  // the banner's
  draw();
  EXPECT_TRUE(all("card", "notice-card").empty());
  EXPECT_FLOAT_EQ(all("frame", "sign-take-frame").at(0)->min.y, frame_top_without);
}

// The same rule as in the notice's own test, seen through the drawn page: a message too long for
// its card can still be read whole by hovering, and the hint at a fuller report is left out
// because there is none.
TEST_F(SessionPageBlocks, AFailedJobsWholeMessageIsItsHoverWhenItHasNoDetail) {
  load(state_of({entry(EventType::SessionSave)}));
  const std::string failure =
      "could not build the evidence pack: no signing key for this project is available on this "
      "machine (looked for contributor c0000000-0000-4000-8000-000000000001 in OS secure storage)";
  app_->status = StatusLine{failure, false, std::nullopt};
  app_->status_from_session_job = true;
  draw();
  const ItemRecord* card = ui_.log.find("notice-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->text, failure);
  EXPECT_EQ(card->tooltip, failure);
  EXPECT_EQ(ui_.log.find_text("Hover for the full report."), nullptr);
}

// Goes through four conditions of one page: idle, its own take being signed, its own history being
// checked, and a take of another session. The button reads "Signing" for the second alone, but is
// disabled in the last three.
TEST_F(SessionPageBlocks, SignPanelStatesWhileIdleSigningAndAnotherJobRuns) {
  load(state_of({}));
  draw();
  const ItemRecord* idle = ui_.log.find("sign-this-take");
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->text, "Sign this take");
  EXPECT_TRUE(idle->enabled);
  EXPECT_TRUE(ui_.log.find("take-description")->enabled);
  EXPECT_TRUE(button("Storage & retention")->enabled);
  {
    // The scope ends the job: leaving it releases the waiting body, and the slot is cleared right
    // after so that the next job finds it empty.
    HeldJob signing;
    signing.start(*app_, JobKind::Sign);
    draw();
    EXPECT_EQ(ui_.log.find("sign-this-take")->text, "Signing");
    EXPECT_FALSE(ui_.log.find("sign-this-take")->enabled);
    EXPECT_FALSE(ui_.log.find("take-description")->enabled);
    // The storage report comes beside the take; the key dialogs' jobs can't.
    EXPECT_TRUE(button("Storage & retention")->enabled);
    EXPECT_FALSE(button("New machine")->enabled);
  }
  app_->job_slot.clear();
  {
    HeldJob verify;
    verify.start(*app_, JobKind::Verify);
    draw();
    // A check blocks signing too, but the label must not claim that a take is being signed.
    EXPECT_EQ(ui_.log.find("sign-this-take")->text, "Sign this take");
    EXPECT_FALSE(ui_.log.find("sign-this-take")->enabled);
  }
  app_->job_slot.clear();
  {
    // Another session's take: this page is busy, but says nothing of it.
    HeldJob elsewhere;
    // The same kind as the first job, with a different folder tag. Kind alone therefore can't
    // decide what the page says.
    elsewhere.start(*app_, JobKind::Sign, "/music/Other Song");
    draw();
    EXPECT_EQ(ui_.log.find("sign-this-take")->text, "Sign this take");
    EXPECT_FALSE(ui_.log.find("sign-this-take")->enabled);
    EXPECT_EQ(ui_.log.find_text("Signing this take\u2026"), nullptr);
    EXPECT_EQ(ui_.log.find("notice-card"), nullptr);
  }
  app_->job_slot.clear();
  // The byte is not reset by clearing the slot, so it is put back by hand.
  app_->job_kind = kNoJob;
}

// Restoring from a backup is offered once the check has found the key missing. While the result is
// unknown the page looks as it does with the key present, so the button doesn't flash up before
// the check is done.
TEST_F(SessionPageBlocks, IdentityButtonsFollowTheKeyCheck) {
  load(state_of({}));
  const std::vector<std::string> four = {"Storage & retention", "New machine", "I lost my key",
                                         "Back up my key"};
  // Collects, in drawing order, the buttons that lie below the section's heading. It goes by
  // height on the page, so a button added further down would be included and change the expected
  // lists.
  auto identity_buttons = [&] {
    std::vector<std::string> out;
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind == "button" && r.min.y > ui_.log.find_text("IDENTITY")->min.y) {
        out.push_back(r.text);
      }
    }
    return out;
  };
  for (std::uint8_t presence : {kKeyUnknown, kKeyPresent}) {
    app_->key_presence = presence;
    draw();
    EXPECT_EQ(identity_buttons(), four);
  }
  app_->key_presence = kKeyMissing;
  draw();
  std::vector<std::string> five = four;
  five.push_back("Restore from backup");
  EXPECT_EQ(identity_buttons(), five);
  for (const auto& [text, flag] : key_buttons()) {
    SCOPED_TRACE(text);
    // A fresh frame after the previous flag was put back, so the click meets the page with that
    // dialog closed.
    draw();
    click(*button(text));
    EXPECT_TRUE(*flag);
    *flag = false;
    // The click opens a dialog and no more: the job slot stays free until something is confirmed
    // there.
    EXPECT_FALSE(app_->job_slot.holds_job());
  }
}

// While a job runs, the key buttons can't act: each is drawn disabled with
// the running job named on hover, and a click changes nothing. The storage
// report needs no free job slot: it opens its dialog and comes beside the
// running job, which keeps its slot.
TEST_F(SessionPageBlocks, WhileAJobRunsTheKeyButtonsSayWhyAndStorageStillOpens) {
  load(state_of({entry(EventType::SessionSave)}));
  // Needed for the restore button to be on the page, since the loop expects the four key buttons
  // to exist.
  app_->key_presence = kKeyMissing;
  HeldJob job;
  job.start(*app_, JobKind::Sign);
  draw();
  const std::string reason = "Available again once \u201cSigning this take\u2026\u201d is done.";
  for (const auto& [text, flag] : key_buttons()) {
    SCOPED_TRACE(text);
    const ItemRecord* b = button(text);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->enabled);
    EXPECT_EQ(b->tooltip, reason);
    EXPECT_TRUE(hover_shows_tooltip(*b));
    click(*b);
    EXPECT_FALSE(*flag);
  }

  const ItemRecord* storage = button("Storage & retention");
  ASSERT_NE(storage, nullptr);
  EXPECT_TRUE(storage->enabled);
  click(*storage);
  EXPECT_TRUE(app_->storage.storage_dialog_open);
  // This is the result kind of the held job. Seeing it and the Sign byte unchanged shows that the
  // storage report did not displace the running job.
  EXPECT_EQ(app_->job_slot.current_kind(), JobResultKind::ProjectUntracked);
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::Sign));
}

// Follows a real press of the sign button into the job slot. With no changed audio to ask about,
// the confirmation dialog is skipped and the take starts within the click.
TEST_F(SessionPageBlocks, APressWithoutChangedAudioStartsTheTakeAtOnce) {
  // A folder that can't be listed has no changed audio.
  load(state_of({}));
  // Blank but not empty, so that the check after the click can tell an untouched description from
  // a cleared one.
  app_->session_page.take_description = "   ";
  app_->session_page.take_full_copies = true;
  app_->status = StatusLine{"earlier", true, std::nullopt};
  draw();
  click(*ui_.log.find("sign-this-take"));
  EXPECT_EQ(app_->session_page.take_description, "   ");  // until a take is signed
  EXPECT_FALSE(app_->audio_confirm.audio_confirm_open);
  // Starting a take drops the earlier message, so an old result can't be read as the new one's.
  // The mark set next sends the coming result to the page's notice instead of the banner.
  EXPECT_FALSE(app_->status.has_value());
  EXPECT_TRUE(app_->status_from_session_job);
  EXPECT_EQ(app_->job_slot.current_kind(), JobResultKind::Checkpointed);
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::Sign));
  draw();
  EXPECT_EQ(ui_.log.find("sign-this-take")->text, "Signing");
  EXPECT_EQ(ui_.log.find_text("Signing this take\u2026")->kind, "label");
  // This job is a real one, not a held one, so the test waits until its thread is done.
  ASSERT_TRUE(wait_for_jobs(10s));
}

// The folder is matched as plain text: a difference in case or in the kind of slash is a different
// folder, and nothing is normalized. With two equal rows the first one wins, so w-3 is found and
// not w-4. No match and an empty list both give no id.
TEST(FindRegisteredSession, ComparesTheFolderTextByteForByte) {
  const std::vector<RegistryEntry> rows = {{"w-1", "/music/night drive", std::nullopt, "t"},
                                           {"w-2", "\\music\\Night Drive", std::nullopt, "t"},
                                           {"w-3", kFolder, std::nullopt, "t"},
                                           {"w-4", kFolder, std::nullopt, "t"}};
  EXPECT_EQ(find_registered_session(rows, kFolder), "w-3");
  EXPECT_EQ(find_registered_session({rows[0], rows[1]}, kFolder), std::nullopt);
  EXPECT_EQ(find_registered_session({}, kFolder), std::nullopt);
}

// Covers the view shown when a session's folder can't be loaded. Its two buttons depend on the
// registry, which is read in the background, so this test uses a real session on disk next to a
// path that was never registered.
TEST_F(SessionPageBlocks, FolderMissingViewButtonsOnTheRegistryAsRead) {
  testing::SessionWorld world;
  const std::string registered = world.session("Gone").string();
  const std::string unlisted = (world.dir() / "Elsewhere").string();
  // Draws frames until the registry has arrived with at least one row, pausing a millisecond
  // between them and giving up after a minute. Waiting for a non-empty list keeps "not read yet"
  // from passing as "not in the list". One more frame then draws the page with the list in place.
  auto show_missing = [&](const std::string& folder) {
    app_->page = Page::session(folder);
    app_->session_state = SessionLoadFailed{"no .kestrove pointer file found at this path"};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do {
      ui_.window_frame([&] { show_session_page(*app_, folder); }, ImVec2(8, 8));
      std::this_thread::sleep_for(1ms);
    } while ((app_->registered_sessions.sessions() == nullptr ||
              app_->registered_sessions.sessions()->empty()) &&
             std::chrono::steady_clock::now() < deadline);
    ui_.window_frame([&] { show_session_page(*app_, folder); }, ImVec2(8, 8));
  };
  const std::string not_in_list =
      "This session isn't in your local list, so it can't be relocated or removed here.";

  show_missing(unlisted);
  const ItemRecord* card = ui_.log.find("notice-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->text, "Can't find this session's folder.");
  EXPECT_EQ(card->color, app_->palette.warn);
  EXPECT_EQ(card->tooltip, "no .kestrove pointer file found at this path");
  EXPECT_NE(ui_.log.find_text(unlisted + " \u2014 the drive may be unplugged"), nullptr);
  // Both actions work on a registry row, so without one they are disabled and the sentence checked
  // next says why.
  EXPECT_FALSE(button("Point to a new location")->enabled);
  EXPECT_FALSE(button("Remove this session")->enabled);
  EXPECT_NE(ui_.log.find_text(not_in_list), nullptr);
  EXPECT_EQ(button(kStopTracking), nullptr);
  EXPECT_NE(ui_.log.find_text("SESSION"), nullptr);
  // There is no manifest to take a title from, so the name is the folder's last component.
  EXPECT_NE(ui_.log.find_text("Elsewhere"), nullptr);

  show_missing(registered);
  EXPECT_EQ(ui_.log.find_text(not_in_list), nullptr);
  ASSERT_TRUE(button("Point to a new location")->enabled);
  ASSERT_TRUE(button("Remove this session")->enabled);
  {
    HeldJob job;
    // Tagged with the default folder and not the one on the page: any job in the slot disables
    // both buttons, whichever session it belongs to.
    job.start(*app_, JobKind::Verify);
    show_missing(registered);
    EXPECT_FALSE(button("Point to a new location")->enabled);
    EXPECT_FALSE(button("Remove this session")->enabled);
  }
  app_->job_slot.clear();
  app_->job_kind = kNoJob;

  // Cancelling the picker changes nothing; a chosen folder starts the re-link.
  auto dialogs = std::make_unique<ScriptedFileDialogs>();
  // Taken before ownership passes on. Moving the pointer doesn't move the object, so the reference
  // still reaches the installed dialogs.
  ScriptedFileDialogs& script = *dialogs;
  set_file_dialogs(std::move(dialogs));
  // Answers are used in the order they are queued: the first press meets a cancelled picker, the
  // second a chosen folder.
  script.cancel();
  script.answer(world.dir() / "Moved");
  app_->status = StatusLine{"earlier", true, std::nullopt};
  app_->status_from_session_job = true;
  // The shared click helper draws the page for the default folder, so this one presses while
  // drawing the registered session's page. Three frames are needed: pointer resting, button down,
  // button up.
  auto click_in = [&](const std::string& text) {
    const ItemRecord r = *button(text);
    ui_.mouse_to((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    for (bool down : {false, true, false}) {
      ui_.mouse_down(down);
      ui_.window_frame([&] { show_session_page(*app_, registered); }, ImVec2(8, 8));
    }
  };
  show_missing(registered);
  click_in("Point to a new location");
  // A cancelled picker must leave no trace: the earlier message stays, the slot is free and no job
  // kind is set.
  EXPECT_EQ(app_->status->message, "earlier");
  EXPECT_FALSE(app_->job_slot.holds_job());
  EXPECT_EQ(app_->job_kind, kNoJob);
  click_in("Point to a new location");
  // The chosen folder starts the job and clears the old message. Unlike a take, a re-link also
  // clears the mark of a session job.
  EXPECT_FALSE(app_->status.has_value());
  EXPECT_FALSE(app_->status_from_session_job);
  EXPECT_EQ(app_->job_kind, job_kind_byte(JobKind::Relink));
  EXPECT_EQ(app_->job_slot.current_kind(), JobResultKind::ProjectRelinked);
  ASSERT_TRUE(wait_for_jobs(10s));
  app_->job_slot.clear();
  app_->job_kind = kNoJob;
  // The dialogs are shared beyond this fixture, so the scripted ones are taken out again before
  // the test ends.
  set_file_dialogs(nullptr);

  show_missing(registered);
  click_in("Remove this session");
  // Removing asks first: the click opens the dialog, and no job runs yet.
  EXPECT_TRUE(app_->remove_session.remove_session_open);
  EXPECT_FALSE(app_->job_slot.holds_job());
  EXPECT_NE(ui_.log.find_text("Remove this session"), nullptr);
  app_->remove_session.remove_session_open = false;
}

// Dialogs don't wait for a loaded session. With the state not loaded, the open dialog is drawn
// over the loading note and takes the session's name from the folder, since there is no manifest
// to read it from.
TEST_F(SessionPageBlocks, NotLoadedShowsTheNoteAndOpenDialogsOverIt) {
  app_->page = Page::session(kFolder);
  app_->session_state = SessionNotLoaded{};
  app_->delete_history.delete_history_open = true;
  draw();
  draw();
  EXPECT_NE(ui_.log.find_text("Loading\u2026"), nullptr);
  EXPECT_NE(ui_.log.find_text("Stop tracking Night Drive"), nullptr);
  EXPECT_NE(ui_.log.find_text(
                "This deletes the signed take history and the whole chain behind them. Your "
                "audio and project files are not touched \u2014 but the proof of when you made "
                "them is gone for good, and it can't be rebuilt after the fact."),
            nullptr);
}

}  // namespace
}  // namespace kestrove::gui
