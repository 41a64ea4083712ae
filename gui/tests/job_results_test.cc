// What each job result does to the App: the status line, the page, the
// dialogs and wizard, and whether the open session is reloaded or released.

#include "app/job_results.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/app_config.h"
#include "core/time.h"
#include "jobs/job_tracker.h"
#include "jobs/verification_jobs.h"

namespace kestrove::gui {
namespace {

// The last path component matters: expected banner texts put it in front of a message, so a result
// of /music/song reads "song: ..." and one of kOther reads "Other Song: ...". Changing either path
// means changing those literals too.
constexpr const char* kFolder = "/music/song";
constexpr const char* kOther = "/music/Other Song";
using Paths = std::vector<std::filesystem::path>;

// A session page showing a loaded session, with every dialog open and the
// wizard filled in.
std::unique_ptr<App> session_app() {
  // Nearly every flag set here is the opposite of what some result leaves behind, so a test can
  // tell a handler that cleared a field from one that never touched it. A test that needs another
  // start state changes the App after this call.
  auto app = std::make_unique<App>();
  app->page = Page::session(kFolder);
  ProjectState state;
  state.paths.folder = kFolder;
  state.manifest.work_id = "w-1";
  state.manifest.contributors.push_back(Contributor{});
  app->session_state = std::move(state);
  // The held state is tracked in two steps. session_state keeps the data, while
  // loaded_session_folder says the data is current. Clearing only the latter makes the session
  // stale, and the tests check the two separately.
  app->session_state_folder = kFolder;
  app->loaded_session_folder = kFolder;
  // True sends the status to the notice on the session page, false to the banner of the page
  // shown. Starting with true means a test expecting the banner sees a real change.
  app->status_from_session_job = true;
  // What the check on entering the session said.
  app->status = StatusLine{"before", true, std::nullopt};
  // Marks the status as the verdict of an earlier automatic check, which a later clean check may
  // replace. A StatusLine assigned without this mark is expected to survive a clean check of the
  // same session.
  app->status->automatic_check = true;
  app->storage.storage_dialog_open = true;
  app->trim_copies.trim_copies_open = true;
  app->evidence_pack.evidence_pack_open = true;
  app->remove_session.remove_session_open = true;
  app->rename.rename_open = true;
  // Both hold default values, since the tests mostly care whether they are still present. The
  // storage report is dropped when settings are saved or copies removed; the overview figures are
  // dropped by a check of all sessions.
  app->storage_report.emplace();
  app->overview_summary.emplace();
  // The folder here has to equal the folder of a FolderScanned result for that scan to count as
  // awaited. The trailing false is there because a successful creation is expected to leave
  // save_copies true.
  app->new_session =
      NewSessionForm{true, "Ada", "Song", std::filesystem::path("/music/new"), false};
  app->keep_or_split.keep_or_split_open = true;
  app->keep_or_split.found_project_files = {"/music/new/a.rpp", "/music/new/b.rpp"};
  // Nonzero on purpose: a new scan must set it back to 0, while a finished creation leaves it at
  // 2.
  app->keep_or_split.split_choice = 2;
  app->keep_or_split.subdirectory_name = "b";
  return app;
}

JobMessage message(std::string m, std::string d) { return JobMessage{std::move(m), std::move(d)}; }

// Held means loaded_session_folder still names kFolder and the state is a ProjectState. Stale
// means the folder is cleared but the ProjectState remains. Discarded means the folder is cleared
// and the state is back to SessionNotLoaded.
enum class Session { Held, Stale, Discarded };

// One row of the success table. The result is a function, so it is built only when its row runs.
// `more` holds checks for that row alone and stays null when the common ones suffice.
struct Case {
  const char* name;
  std::function<JobResult()> result;
  std::optional<StatusLine> status;  // what the status line reads afterwards
  Page page;
  Session session;
  std::function<void(const App&)> more = nullptr;
};

// Compares message, success and detail but not the session or the automatic_check mark, so callers
// check the session themselves where it matters. The ASSERT leaves only this helper, not the
// calling test, and together with the early return it keeps an empty optional from being
// dereferenced.
void expect_status(const std::optional<StatusLine>& actual, const std::optional<StatusLine>& want,
                   const char* name) {
  ASSERT_EQ(actual.has_value(), want.has_value()) << name;
  if (!want) return;
  EXPECT_EQ(actual->message, want->message) << name;
  EXPECT_EQ(actual->success, want->success) << name;
  EXPECT_EQ(actual->detail, want->detail) << name;
}

StatusLine ok(std::string m, std::optional<std::string> d = std::nullopt) {
  return StatusLine{std::move(m), true, std::move(d)};
}

class JobResults : public ::testing::Test {
 protected:
  // Applying a result can start background work, such as the creation after a folder scan or the
  // key check after a restored key. Waiting here keeps that work from running on into the next
  // test, and the test fails if wait_for_jobs reports that it did not finish in ten seconds.
  void TearDown() override { EXPECT_TRUE(wait_for_jobs(std::chrono::seconds(10))); }
};

TEST_F(JobResults, EachSuccessSetsItsStatusAndState) {
  const Page here = Page::session(kFolder);
  // The expected status for results that say nothing themselves: the line set by session_app()
  // must still be there. The automatic_check mark is missing here, which does no harm because
  // expect_status does not compare it.
  const StatusLine before = ok("before");
  VerifyReport clean;
  clean.verified_count = 3;
  clean.head_hash = "ab12";
  // One save verified, then position 3 found where 1 was expected. The row using this report takes
  // its expected text from the summarize and describe functions, so it checks that the handler
  // uses them and reports failure, not how they word the gap.
  VerifyReport broken;
  broken.verified_count = 1;
  ChainIssue issue;
  issue.kind = ChainIssue::Kind::CausalPositionGap;
  issue.expected_position = 1;
  issue.found_position = 3;
  broken.issue = issue;
  // The created session lives in a subfolder of the folder in the form, /music/new/b against
  // /music/new. The page must follow the outcome's folder, not the one the user typed or picked.
  InitOutcome created;
  created.folder = "/music/new/b";

  const std::vector<Case> cases = {
      {"Checkpointed",
       [] {
         return JobResult::Checkpointed{
             message("Saved 2 file(s).", "Saved and signed as ledger entry 0123456789ab.")};
       },
       ok("Saved 2 file(s).", "Saved and signed as ledger entry 0123456789ab."), here,
       Session::Stale},
      {"ProjectVerified clean", [&] { return JobResult::ProjectVerified{clean}; },
       ok("History looks good \u2014 3 save(s) verified.", "Chain verified: 3 entries, head ab12"),
       here, Session::Held},
      {"ProjectVerified with a problem", [&] { return JobResult::ProjectVerified{broken}; },
       StatusLine{summarize_verify_report(broken), false, describe_verify_report(broken)}, here,
       Session::Held},
      {"ProjectDeleted",
       [] {
         return JobResult::ProjectDeleted{JobStatus{}, std::nullopt};
       },
       ok("Project deleted."), Page::all_sessions(), Session::Discarded},
      {"KeyRotated",
       [] { return JobResult::KeyRotated{message("Switched to a new signing device.", "d")}; },
       ok("Switched to a new signing device.", "d"), here, Session::Stale},
      {"IdentityRecovered",
       [] { return JobResult::IdentityRecovered{message("Recovered.", "New identity.")}; },
       ok("Recovered.", "New identity."), here, Session::Stale},
      {"KeyBackupSaved",
       [] {
         return JobResult::KeyBackupSaved{std::filesystem::path("/home/ada/Song-key-backup.json")};
       },
       ok("Key backed up.", "Saved to /home/ada/Song-key-backup.json."), here, Session::Stale},
      {"KeyRestored, already there", [] { return JobResult::KeyRestored{true}; },
       ok("This key was already available \u2014 nothing to restore."), here, Session::Stale,
       [](const App& app) {
         // Even when the key was already there, presence goes back to unknown and a new check is
         // started. That check has its own receiver, so the job slot still counts as empty in the
         // common checks below.
         EXPECT_EQ(app.key_presence, kKeyUnknown);
         EXPECT_TRUE(app.key_check_receiver.has_value());  // restarted for the held session
       }},
      {"KeyRestored", [] { return JobResult::KeyRestored{false}; },
       ok("Key restored. You can keep signing as before."), here, Session::Stale},
      {"ProjectRenamed", [] { return JobResult::ProjectRenamed{std::string("Night Drive")}; },
       ok("Renamed to \u201cNight Drive\u201d."), here, Session::Stale},
      {"ProjectCreated", [&] { return JobResult::ProjectCreated{created}; }, ok("Project created."),
       Page::session("/music/new/b"), Session::Discarded,
       [](const App& app) {
         // Success closes both steps and blanks the form for the next session: Ada, Song and the
         // folder go, and save_copies turns on.
         EXPECT_FALSE(app.new_session.open);
         EXPECT_FALSE(app.keep_or_split.keep_or_split_open);
         EXPECT_EQ(app.new_session.credit_name, "");
         EXPECT_EQ(app.new_session.session_name, "");
         EXPECT_FALSE(app.new_session.folder.has_value());
         EXPECT_TRUE(app.new_session.save_copies);
         EXPECT_TRUE(app.keep_or_split.found_project_files.empty());
         EXPECT_EQ(app.keep_or_split.subdirectory_name, "");
         EXPECT_EQ(app.keep_or_split.split_choice, 2u);  // left as it was
       }},
      {"ProjectOpened", [] { return JobResult::ProjectOpened{std::string("/music/other")}; },
       ok("Project opened."), Page::session("/music/other"), Session::Discarded},
      {"StorageReport",
       [] {
         // The report also fills the fields of the storage dialog, with numbers turned into text:
         // 12000 days becomes "12000" and 3 versions becomes "3". The 77 stored bytes show that
         // this report replaced the default one from session_app().
         StorageReport report;
         report.retention_policy.store_blobs = true;
         report.retention_policy.purge_blobs_older_than_days = 12000;
         report.retention_policy.always_keep_latest_versions = 3;
         report.stored_bytes = 77;
         return JobResult::StorageReport{report};
       },
       before, here, Session::Held,
       [](const App& app) {
         EXPECT_TRUE(app.storage.storage_keep_copies);
         EXPECT_EQ(app.storage.storage_purge_days_text, "12000");
         EXPECT_EQ(app.storage.storage_keep_latest_text, "3");
         ASSERT_TRUE(app.storage_report.has_value());
         EXPECT_EQ(app.storage_report->stored_bytes, 77u);
         EXPECT_TRUE(app.storage.storage_dialog_open);
       }},
      {"StorageReport without numbers", [] { return JobResult::StorageReport{StorageReport{}}; },
       before, here, Session::Held,
       [](const App& app) {
         // Limits that are not set become empty text rather than "0", so the dialog can show an
         // unset limit differently from a limit of zero.
         EXPECT_FALSE(app.storage.storage_keep_copies);
         EXPECT_EQ(app.storage.storage_purge_days_text, "");
         EXPECT_EQ(app.storage.storage_keep_latest_text, "");
       }},
      {"StorageSettingsSaved", [] { return JobResult::StorageSettingsSaved{JobStatus{}}; },
       ok("Storage settings saved."), here, Session::Stale,
       [](const App& app) {
         // Saving settings closes the storage dialog alone and leaves the trim dialog open. The
         // report is dropped as well, so figures from before the change are not kept.
         EXPECT_FALSE(app.storage.storage_dialog_open);
         EXPECT_TRUE(app.trim_copies.trim_copies_open);
         EXPECT_FALSE(app.storage_report.has_value());
       }},
      {"CopiesRemoved", [] { return JobResult::CopiesRemoved{std::uint64_t{1536}}; },
       ok("Removed 1.5 KB."), here, Session::Stale,
       [](const App& app) {
         // Removing copies closes both dialogs, unlike saving settings. The size in the status
         // uses units of 1024: 1536 / 1024 gives "1.5 KB".
         EXPECT_FALSE(app.storage.storage_dialog_open);
         EXPECT_FALSE(app.trim_copies.trim_copies_open);
         EXPECT_FALSE(app.storage_report.has_value());
       }},
      {"CertificatePreviewOpened", [] { return JobResult::CertificatePreviewOpened{JobStatus{}}; },
       before, here, Session::Held},
      {"EvidencePackBuilt",
       [] {
         return JobResult::EvidencePackBuilt{std::filesystem::path("/out/Song evidence"),
                                             std::nullopt};
       },
       ok("Evidence pack built at /out/Song evidence."), here, Session::Held,
       [](const App& app) {
         // Only the evidence dialog closes, and the session stays held, since this result neither
         // marks the state stale nor discards it.
         EXPECT_FALSE(app.evidence_pack.evidence_pack_open);
         EXPECT_TRUE(app.storage.storage_dialog_open);
       }},
      {"EvidencePackBuilt, a copy left out",
       [] {
         // A note about a left-out copy goes into the detail of the status. The result still
         // counts as a success and the dialog still closes.
         return JobResult::EvidencePackBuilt{
             std::filesystem::path("/out/Song evidence"),
             std::string("Song.wav was left out: its saved copy no longer matches the "
                         "fingerprint its take signed")};
       },
       ok("Evidence pack built at /out/Song evidence.",
          "Song.wav was left out: its saved copy no longer matches the fingerprint its take "
          "signed"),
       here, Session::Held,
       [](const App& app) { EXPECT_FALSE(app.evidence_pack.evidence_pack_open); }},
      {"ProjectRelinked", [] { return JobResult::ProjectRelinked{std::string("/music/moved")}; },
       ok("Session re-linked to its new folder."), Page::session("/music/moved"),
       Session::Discarded},
      {"ProjectUntracked", [] { return JobResult::ProjectUntracked{JobStatus{}}; },
       ok("Session removed from your list."), Page::all_sessions(), Session::Discarded,
       [](const App& app) { EXPECT_FALSE(app.remove_session.remove_session_open); }},
      {"LedgerEndAccepted",
       [] {
         // A gap with 3 entries recorded and 2 in the ledger, which the detail must spell out with
         // the whole 64-character head. The next row passes an empty optional, and there the
         // message changes and the detail is absent.
         return JobResult::LedgerEndAccepted{
             std::optional<ManifestHeadGap>(ManifestHeadGap{3, std::string(64, 'c'), 2, {}})};
       },
       ok("The history's new end is accepted; you can sign again.",
          "the ledger ends before the head recorded in manifest.json: manifest.json records 3 "
          "entries (head " +
              std::string(64, 'c') + ") but the ledger holds 2"),
       here, Session::Stale},
      {"LedgerEndAccepted, nothing missing",
       [] { return JobResult::LedgerEndAccepted{std::optional<ManifestHeadGap>()}; },
       ok("The history already ends where it was recorded to."), here, Session::Stale},
  };

  for (const Case& c : cases) {
    auto app = session_app();
    // Gives job_kind a known value, so the check after the result can tell whether the handler set
    // it.
    app->job_kind = kNoJob;
    // These results carry no session_folder, which is why none of the expected messages starts
    // with a session name. No job kind is passed either; the tests further down cover both.
    apply_job_result(*app, c.result());
    expect_status(app->status, c.status, c.name);
    EXPECT_EQ(app->page, c.page) << c.name;
    switch (c.session) {
      case Session::Held:
        EXPECT_EQ(app->loaded_session_folder, std::optional<std::string>(kFolder)) << c.name;
        EXPECT_TRUE(std::holds_alternative<ProjectState>(app->session_state)) << c.name;
        break;
      case Session::Stale:  // reloaded when drawn; the state is still there until then
        EXPECT_FALSE(app->loaded_session_folder.has_value()) << c.name;
        EXPECT_TRUE(std::holds_alternative<ProjectState>(app->session_state)) << c.name;
        break;
      case Session::Discarded:
        EXPECT_FALSE(app->loaded_session_folder.has_value()) << c.name;
        EXPECT_TRUE(std::holds_alternative<SessionNotLoaded>(app->session_state)) << c.name;
        break;
    }
    // No result sets a job kind or starts a job; the overview's figures stay
    // shown while new ones are computed.
    EXPECT_EQ(app->job_kind, kNoJob) << c.name;
    // Rules for every row, whatever the result. The overview figures stay but are marked outdated,
    // even after results that leave the session itself held.
    EXPECT_FALSE(app->job_slot.holds_job()) << c.name;
    EXPECT_TRUE(app->overview_summary.has_value()) << c.name;
    EXPECT_TRUE(app->overview_summary_outdated) << c.name;
    // A result that leaves the session page shows in the banner of the page
    // it goes to.
    if (c.page == Page::all_sessions()) {
      EXPECT_FALSE(app->status_from_session_job) << c.name;
    }
    // Holds for ProjectRenamed too: applying a rename result does not close the rename dialog.
    EXPECT_TRUE(app->rename.rename_open) << c.name;
    if (c.more) c.more(*app);
  }
}

TEST_F(JobResults, EveryFailureShowsItsWholeChainAndChangesNothingElse) {
  // Walks the result kinds by index, so a kind added to the enum is covered without a new row as
  // long as the values run from 0 to kJobResultVariants - 1. The failure messages print k, which
  // is the numeric value of the kind.
  for (std::size_t k = 0; k < kJobResultVariants; ++k) {
    const auto kind = static_cast<JobResultKind>(k);
    if (kind == JobResultKind::AllVerified) continue;  // no error case
    auto app = session_app();
    JobError error = JobError::message("permission denied");
    // Each context call wraps what is already there, so the last one added is read first: "could
    // not rename the session", then "failed to write /s/manifest.json", then the root cause
    // "permission denied".
    error.context("failed to write /s/manifest.json").context("could not rename the session");
    apply_job_result(*app, job_failure(kind, std::move(error)));
    expect_status(app->status,
                  StatusLine{"could not rename the session: failed to write /s/manifest.json: "
                             "permission denied",
                             false, std::nullopt},
                  "failure");
    EXPECT_EQ(app->page, Page::session(kFolder)) << k;
    EXPECT_EQ(app->loaded_session_folder, std::optional<std::string>(kFolder)) << k;
    // A failure leaves dialogs and typed text in place, so the user can correct something and try
    // again without starting over.
    EXPECT_TRUE(app->storage.storage_dialog_open && app->trim_copies.trim_copies_open &&
                app->evidence_pack.evidence_pack_open && app->remove_session.remove_session_open &&
                app->new_session.open && app->keep_or_split.keep_or_split_open)
        << k;
    EXPECT_EQ(app->new_session.credit_name, "Ada") << k;
    EXPECT_TRUE(app->storage_report.has_value()) << k;
    EXPECT_TRUE(app->status_from_session_job) << k;  // shown by the session page
    EXPECT_FALSE(app->job_slot.holds_job()) << k;
  }
}

TEST_F(JobResults, AFailureAwayFromTheSessionPageShowsOnTheBanner) {
  auto app = session_app();
  app->page = Page::overview();
  // The result names no session, so the page decides: on the overview, a failure moves the status
  // to the banner. The success below, just as nameless, leaves the flag at the true it had from
  // session_app().
  apply_job_result(*app, job_failure(JobResultKind::Checkpointed, JobError::message("no key")));
  EXPECT_FALSE(app->status_from_session_job);
  // A success arriving there stays with the session page's notice.
  app = session_app();
  app->page = Page::overview();
  apply_job_result(*app, JobResult::ProjectRenamed{std::string("x")});
  EXPECT_TRUE(app->status_from_session_job);
}

// A result of one session's job belongs to that session: its page's notice
// shows it, any other page the banner, naming the session; it reloads only
// that session's state.
TEST_F(JobResults, AResultOfOneSessionsJobBelongsToThatSession) {
  // The held session is kFolder in every row, whichever page is shown. So `stale` depends on
  // job_of being kFolder and on success, while `in_notice` depends on the page being that of
  // job_of. The second row shows the difference: the banner gets the text, yet the held state goes
  // stale.
  struct RoutingCase {
    const char* name;
    Page page;
    const char* job_of;  // the session folder the job worked on
    bool fails;
    std::string message;
    bool in_notice;
    bool stale;
  };
  const std::vector<RoutingCase> cases = {
      {"its own page", Page::session(kFolder), kFolder, false, "Renamed to \u201cx\u201d.", true,
       true},
      {"another session's page", Page::session(kOther), kFolder, false,
       "song: Renamed to \u201cx\u201d.", false, true},
      {"the overview", Page::overview(), kFolder, false, "song: Renamed to \u201cx\u201d.", false,
       true},
      {"a job of a session not held", Page::session(kFolder), kOther, false,
       "Other Song: Renamed to \u201cx\u201d.", false, false},
      {"a failure on another session's page", Page::session(kOther), kFolder, true,
       "song: disk full", false, false},
  };
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = session_app();
    app->page = c.page;
    // Both arms of the conditional need one common type, hence the explicit JobResult around the
    // success.
    JobResult r = c.fails
                      ? job_failure(JobResultKind::ProjectRenamed, JobError::message("disk full"))
                      : JobResult(JobResult::ProjectRenamed{std::string("x")});
    // The session a result belongs to is set on the result itself. It decides the prefix, the
    // place of the status and the reload, and it is copied to status->session as checked below.
    r.session_folder = c.job_of;
    apply_job_result(*app, std::move(r), job_kind_byte(JobKind::Rename));
    ASSERT_TRUE(app->status.has_value());
    EXPECT_EQ(app->status->message, c.message);
    EXPECT_EQ(app->status->session, std::optional<std::string>(c.job_of));
    EXPECT_EQ(app->status_from_session_job, c.in_notice);
    EXPECT_EQ(!app->loaded_session_folder.has_value(), c.stale);
    // The kind passed as the third argument is recorded with the status, for failures as well as
    // successes.
    EXPECT_EQ(app->finished_job_kind, job_kind_byte(JobKind::Rename));
  }
}

// A result of a job of the session at kFolder, the kind it ran as, and what
// the status reads on that session's page.
struct SessionOutcome {
  // ran_as is passed on as the finished job's kind. `message` has no session name in front; the
  // tests add "song: " for the places that are not the session's own page.
  const char* name;
  std::function<JobResult()> result;
  std::uint8_t ran_as;
  std::string message;
  bool success = true;
};

// A page the user may be on when a result of kFolder's job arrives, and the
// session whose state is held there.
struct Where {
  // `held` is separate from the page because the overview and all-sessions pages can be shown
  // while a session's state is still kept.
  const char* name;
  Page page;
  const char* held;
};
// The four places cover both cases away from the session's page: kFolder's state held (overview)
// and kOther's state held (another session's page, all sessions). A result of kFolder may discard
// the state only in the first of these.
const std::vector<Where> kPlaces = {
    {"its own page", Page::session(kFolder), kFolder},
    {"another session's page", Page::session(kOther), kOther},
    {"the overview", Page::overview(), kFolder},
    {"the all-sessions page", Page::all_sessions(), kOther},
};

// The App of session_app() on `w`'s page, holding `w`'s session.
std::unique_ptr<App> app_on(const Where& w) {
  auto app = session_app();
  app->page = w.page;
  // All three folder fields are changed together, so the App looks as if it had really loaded this
  // session. std::get relies on session_app() having stored a ProjectState and would throw
  // otherwise.
  app->session_state_folder = w.held;
  app->loaded_session_folder = w.held;
  std::get<ProjectState>(app->session_state).paths.folder = w.held;
  return app;
}

// A session's history deleted, or the session removed from the list: its
// page gives way to the all-sessions page only while it is still the page
// shown. A user who has since opened another session or page stays there,
// with that session's other state untouched, and reads the outcome on the
// banner, naming the session that went.
TEST_F(JobResults, ASessionThatWentLeavesOnlyItsOwnPage) {
  const std::vector<SessionOutcome> results = {
      {"deleted",
       [] {
         return JobResult::ProjectDeleted{JobStatus{}, std::nullopt};
       },
       job_kind_byte(JobKind::StopTracking), "Project deleted."},
      {"removed", [] { return JobResult::ProjectUntracked{JobStatus{}}; },
       job_kind_byte(JobKind::RemoveFromList), "Session removed from your list."},
  };
  for (const SessionOutcome& r : results) {
    for (const Where& w : kPlaces) {
      SCOPED_TRACE(std::string(r.name) + " on " + w.name);
      auto app = app_on(w);
      const bool own = w.page == Page::session(kFolder);
      // A remove dialog open on the page shown is that page's.
      app->remove_session.remove_session_open = true;
      JobResult result = r.result();
      result.session_folder = kFolder;
      apply_job_result(*app, std::move(result), r.ran_as);
      // Only the session's own page gives way. The three other places must come through with kind
      // and folder unchanged.
      const Page stays = own ? Page::all_sessions() : w.page;
      EXPECT_EQ(app->page.kind, stays.kind);
      EXPECT_EQ(app->page.session_folder, stays.session_folder);
      ASSERT_TRUE(app->status.has_value());
      EXPECT_TRUE(app->status->success);
      EXPECT_EQ(app->status->message, own ? r.message : "song: " + r.message);
      EXPECT_FALSE(app->status_from_session_job) << "the outcome is not on the banner";
      // Only the removal closes its dialog, and only on the page it was
      // started from.
      const bool removed = r.ran_as == job_kind_byte(JobKind::RemoveFromList);
      // False in one of the eight combinations: the removal, seen on the session's own page. A
      // deletion there leaves the dialog flag alone, and so does a removal that ends while the
      // user is elsewhere.
      EXPECT_EQ(app->remove_session.remove_session_open, !(own && removed));
      // Made a std::string so that the characters are compared and not the two pointers.
      const bool held_went = std::string(w.held) == kFolder;
      EXPECT_EQ(std::holds_alternative<SessionNotLoaded>(app->session_state), held_went);
      EXPECT_EQ(app->loaded_session_folder,
                held_went ? std::nullopt : std::optional<std::string>(w.held));
    }
  }
}

// Re-linking a session or removing it from the list starts on its page while
// its folder is missing, where the banner shows the outcome. When the user
// has gone to another page before it ends, the outcome names the session and
// the page stays where the user went; only on the session's own page does a
// re-link move on to the session in its new folder.
TEST_F(JobResults, ARelinkOrRemovalNamesItsSessionAndLeavesThePageTheUserWentTo) {
  const std::vector<SessionOutcome> outcomes = {
      {"re-linked", [] { return JobResult::ProjectRelinked{std::string("/music/moved")}; },
       job_kind_byte(JobKind::Relink), "Session re-linked to its new folder."},
      {"re-link failed",
       [] { return job_failure(JobResultKind::ProjectRelinked, JobError::message("disk full")); },
       job_kind_byte(JobKind::Relink), "disk full", false},
      {"removal failed",
       [] { return job_failure(JobResultKind::ProjectUntracked, JobError::message("disk full")); },
       job_kind_byte(JobKind::RemoveFromList), "disk full", false},
  };
  for (const SessionOutcome& o : outcomes) {
    for (const Where& w : kPlaces) {
      SCOPED_TRACE(std::string(o.name) + " on " + w.name);
      auto app = app_on(w);
      // As the missing folder's page starts them: the outcome is for the banner.
      app->status.reset();
      app->status_from_session_job = false;
      JobResult result = o.result();
      result.session_folder = kFolder;
      apply_job_result(*app, std::move(result), o.ran_as);
      const bool own = w.page == Page::session(kFolder);
      // The condition groups as (own && o.success). A failed re-link stays where it is, and a
      // successful one moves to /music/moved only if the old session's page is still shown.
      EXPECT_EQ(app->page, own && o.success ? Page::session("/music/moved") : w.page);
      ASSERT_TRUE(app->status.has_value());
      EXPECT_EQ(app->status->message, own ? o.message : "song: " + o.message);
      EXPECT_EQ(app->status->success, o.success);
      EXPECT_FALSE(app->status_from_session_job) << "the outcome is not on the banner";
      // A re-link lets go of the session's state held from its old folder.
      const bool held_went = o.success && std::string(w.held) == kFolder;
      EXPECT_EQ(std::holds_alternative<SessionNotLoaded>(app->session_state), held_went);
    }
  }
}

// The report of a history of two saves: clean, or with a gap.
VerifyReport two_saves(bool with_a_gap) {
  VerifyReport report;
  report.verified_count = 2;
  // Only the kind of the issue is filled in. The presence of an issue is what makes the report a
  // problem, and the tests compare its text through summarize_verify_report.
  if (with_a_gap) {
    ChainIssue issue;
    issue.kind = ChainIssue::Kind::CausalPositionGap;
    report.issue = issue;
  }
  return report;
}

// `r` as the result of a job of the session at `folder` (none: of no session).
JobResult of_session(JobResult r, const char* folder) {
  // With a null folder the result keeps the session_folder it was built with.
  if (folder != nullptr) r.session_folder = folder;
  return r;
}

TEST_F(JobResults, TheCheckAfterAReloadLeavesAJobsOutcomeUnlessItFindsAProblem) {
  const VerifyReport clean = two_saves(false);
  const VerifyReport broken = two_saves(true);
  auto verdict = [](const VerifyReport& report, const char* folder) {
    return of_session(JobResult::ProjectVerified{report}, folder);
  };
  auto app = session_app();
  // Assigned without the automatic_check mark, so it stands for the outcome of a job the user
  // started. The steps below share one App and build on each other, so their order matters.
  app->status = StatusLine{"Key backed up.", true, "Saved to /k.json."};
  app->status->session = kFolder;
  app->finished_job_kind = job_kind_byte(JobKind::BackupKey);
  apply_job_result(*app, verdict(clean, kFolder), job_kind_byte(JobKind::Verify));
  EXPECT_EQ(app->status->message, "Key backed up.");
  // The recorded kind stays with the status it belongs to: when the clean verdict is not shown,
  // Verify is not recorded either. Once the broken verdict takes over the status, the kind changes
  // with it.
  EXPECT_EQ(app->finished_job_kind, job_kind_byte(JobKind::BackupKey));
  apply_job_result(*app, verdict(broken, kFolder), job_kind_byte(JobKind::Verify));
  EXPECT_EQ(app->status->message, summarize_verify_report(broken));
  EXPECT_FALSE(app->status->success);
  EXPECT_EQ(app->finished_job_kind, job_kind_byte(JobKind::Verify));
  // Another session's news on the banner stays too, a failure or not.
  app->status = StatusLine{"Other: disk full", false, std::nullopt};
  app->status->session = "/music/other";
  apply_job_result(*app, verdict(clean, kFolder), job_kind_byte(JobKind::Verify));
  EXPECT_EQ(app->status->message, "Other: disk full");
  app->status = StatusLine{"Other: Renamed.", true, std::nullopt};
  app->status->session = "/music/other";
  apply_job_result(*app, verdict(clean, kFolder), job_kind_byte(JobKind::Verify));
  EXPECT_EQ(app->status->message, "Other: Renamed.");
}

// A clean verdict of the check that runs by itself (on entering or reloading
// a session) replaces only what such a check said before. The outcome of a
// job the user started stays, whichever session it was of, and so does the
// summary of a check of everything; a problem the check finds replaces any
// of them.
TEST_F(JobResults, ACleanAutomaticCheckReplacesOnlyAnEarlierChecksVerdict) {
  const VerifyReport clean = two_saves(false);
  const VerifyReport broken = two_saves(true);
  // One result already applied before the automatic check reports. `stays` speaks of a clean
  // verdict only, because a verdict with a problem replaces every row.
  struct Earlier {
    const char* name;
    std::function<JobResult()> result;  // what put the earlier status there
    std::uint8_t ran_as;
    bool stays;  // through a clean verdict
  };
  VerifyAllSummary everything;
  everything.checked = 2;
  const std::vector<Earlier> earlier = {
      {"another session's take",
       [&] {
         return of_session(JobResult::Checkpointed{message("Saved 1 file(s).", "Signed.")}, kOther);
       },
       job_kind_byte(JobKind::Sign), true},
      {"this session's take",
       [&] {
         return of_session(JobResult::Checkpointed{message("Saved 1 file(s).", "Signed.")},
                           kFolder);
       },
       job_kind_byte(JobKind::Sign), true},
      {"another session's rename",
       [&] { return of_session(JobResult::ProjectRenamed{std::string("x")}, kOther); },
       job_kind_byte(JobKind::Rename), true},
      {"a check of everything", [&] { return JobResult::AllVerified{everything}; }, kNoJob, true},
      {"another session's failure",
       [&] {
         return of_session(
             job_failure(JobResultKind::ProjectRenamed, JobError::message("disk full")), kOther);
       },
       job_kind_byte(JobKind::Rename), true},
      {"another session's clean check",
       [&] { return of_session(JobResult::ProjectVerified{clean}, kOther); },
       job_kind_byte(JobKind::Verify), false},
      {"this session's clean check",
       [&] { return of_session(JobResult::ProjectVerified{clean}, kFolder); },
       job_kind_byte(JobKind::Verify), false},
  };
  for (const Earlier& e : earlier) {
    for (const bool problem : {false, true}) {
      SCOPED_TRACE(std::string(e.name) + (problem ? ", then a problem" : ", then a clean check"));
      auto app = session_app();
      // Clears the "before" status, so that what the second result meets comes only from the
      // earlier one. The clean-check rows then show that such a check marks its own status as
      // replaceable.
      app->status.reset();
      apply_job_result(*app, e.result(), e.ran_as);
      ASSERT_TRUE(app->status.has_value());
      // A copy, because applying the verdict may overwrite the status it is compared with.
      const StatusLine said = *app->status;
      const bool banner = !app->status_from_session_job;
      apply_job_result(*app,
                       of_session(JobResult::ProjectVerified{problem ? broken : clean}, kFolder),
                       job_kind_byte(JobKind::Verify));
      if (e.stays && !problem) {
        EXPECT_EQ(app->status->message, said.message);
        EXPECT_EQ(app->status->success, said.success);
        EXPECT_EQ(app->status->session, said.session);
        // `banner` was taken as the negated flag, so this says the status is still where the
        // earlier result put it, on the banner or in the notice.
        EXPECT_EQ(app->status_from_session_job, !banner);
        EXPECT_EQ(app->finished_job_kind, e.ran_as);
      } else {
        const VerifyReport& report = problem ? broken : clean;
        EXPECT_EQ(app->status->message, summarize_verify_report(report));
        EXPECT_EQ(app->status->session, std::optional<std::string>(kFolder));
        EXPECT_TRUE(app->status_from_session_job) << "the verdict is this page's";
      }
    }
  }
}

TEST_F(JobResults, AWaitingCheckIsDroppedOnlyByAFailureOfItsOwnSession) {
  // `dropped` is true only when both hold: the job was of the waiting session, and it failed or
  // its check found a problem. A null job_of stands for a job of no session.
  struct DropCase {
    const char* name;
    std::function<JobResult()> result;
    const char* job_of;
    bool dropped;
  };
  VerifyReport broken;
  // A default issue is enough, since its mere presence marks the report as broken. This result is
  // not a failed job, yet it drops the waiting check just as a failure does.
  broken.issue = ChainIssue{};
  const std::vector<DropCase> cases = {
      {"its own job failed",
       [] { return job_failure(JobResultKind::ProjectRenamed, JobError::message("x")); }, kFolder,
       true},
      {"its own check found a problem", [&] { return JobResult::ProjectVerified{broken}; }, kFolder,
       true},
      {"another session's job failed",
       [] { return job_failure(JobResultKind::ProjectRenamed, JobError::message("x")); },
       "/music/other", false},
      {"another session's check found a problem",
       [&] { return JobResult::ProjectVerified{broken}; }, "/music/other", false},
      {"a job of no session failed",
       [] { return job_failure(JobResultKind::ProjectOpened, JobError::message("x")); }, nullptr,
       false},
      {"another session's job went well",
       [] { return JobResult::ProjectRenamed{std::string("y")}; }, "/music/other", false},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = session_app();
    // An empty loaded_session_folder with pending_verification set is a page waiting for its
    // reload before the check can run. If another session's trouble cleared that request, the
    // check would be lost.
    app->loaded_session_folder.reset();  // the page waits with its state stale
    app->pending_verification = kFolder;
    JobResult r = c.result();
    if (c.job_of) r.session_folder = c.job_of;
    apply_job_result(*app, std::move(r));
    EXPECT_EQ(app->pending_verification.has_value(), !c.dropped);
  }
}

TEST_F(JobResults, ReplacedJobsShowOnlyTheirFailures) {
  auto app = session_app();
  // Applied normally, this rename would change the status and mark the session stale. Here both
  // must stay as they were; only the failure below gets through.
  apply_replaced_failure(*app, JobResult::ProjectRenamed{std::string("x")});
  EXPECT_EQ(app->status->message, "before");
  EXPECT_TRUE(app->loaded_session_folder.has_value());
  apply_replaced_failure(*app,
                         job_failure(JobResultKind::ProjectVerified, JobError::message("gone")));
  expect_status(app->status, StatusLine{"gone", false, std::nullopt}, "replaced");
}

class AllVerified : public JobResults {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qc-all-verified.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Jobs are waited for first, so none is still running when the directory is deleted. The
    // error_code overload keeps a failed cleanup from throwing.
    JobResults::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

TEST_F(AllVerified, WordsTheSweepAndRecordsIt) {
  struct Sweep {
    VerifyAllSummary summary;
    StatusLine status;
  };
  // The failed count comes from the length of the failures list and the unreachable count from its
  // own field: 4 checked, 1 failed, 2 unreachable. Several failures are joined in the detail with
  // line breaks, in list order.
  VerifyAllSummary mixed;
  mixed.checked = 4;
  mixed.unreachable = 2;
  mixed.failures = {{"Song", "Problem found at save #2: x"}};
  VerifyAllSummary two_failed;
  two_failed.checked = 2;
  two_failed.failures = {{"A", "p"}, {"B", "q"}};
  // Unreachable sessions alone already make the sweep unsuccessful, but there is no detail because
  // no session failed verification.
  VerifyAllSummary unreachable_only;
  unreachable_only.checked = 3;
  unreachable_only.unreachable = 2;
  VerifyAllSummary one;
  one.checked = 1;
  const std::vector<Sweep> sweeps = {
      {VerifyAllSummary{}, ok("Checked 0 sessions \u2014 all verified.")},
      {one, ok("Checked 1 session \u2014 all verified.")},
      {mixed, StatusLine{"Checked 4 sessions \u2014 1 failed verification, 2 unreachable.", false,
                         "Song: Problem found at save #2: x"}},
      {two_failed,
       StatusLine{"Checked 2 sessions \u2014 2 failed verification.", false, "A: p\nB: q"}},
      {unreachable_only,
       StatusLine{"Checked 3 sessions \u2014 2 unreachable.", false, std::nullopt}},
  };
  for (const Sweep& s : sweeps) {
    auto app = session_app();
    app->settings_dir = dir_;
    // Removes the file of the previous sweep, so that the comparison below can only pass on one
    // written in this round. On the first round there is none, which remove accepts without an
    // error.
    std::filesystem::remove(dir_ / "config.json");
    apply_job_result(*app, JobResult::AllVerified{s.summary});
    expect_status(app->status, s.status, s.status.message.c_str());
    // Unlike the session results, a sweep throws the overview figures away instead of only marking
    // them outdated.
    EXPECT_FALSE(app->overview_summary.has_value());
    ASSERT_TRUE(app->app_config.last_full_sweep.has_value());
    // The time is recorded for all five sweeps, including those with failed or unreachable
    // sessions, and the same value must be read back from config.json.
    EXPECT_TRUE(parse_rfc3339(*app->app_config.last_full_sweep).has_value());
    EXPECT_EQ(load_app_config_from(dir_ / "config.json").last_full_sweep,
              app->app_config.last_full_sweep);
    EXPECT_EQ(app->loaded_session_folder, std::optional<std::string>(kFolder));
  }
}

TEST_F(AllVerified, ACheckThatCouldNotSeeEverySessionIsNoFullSweep) {
  auto app = session_app();
  app->settings_dir = dir_;
  // When the sweep itself fails, no time is recorded and no config file is written, so an earlier
  // date would not be replaced by a check that did not finish. The overview figures are still
  // dropped.
  JobResult result = job_failure(JobResultKind::AllVerified, JobError::message("registry gone"));
  apply_job_result(*app, std::move(result));
  EXPECT_FALSE(app->status->success);
  EXPECT_FALSE(app->app_config.last_full_sweep.has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "config.json"));
  EXPECT_FALSE(app->overview_summary.has_value());
}

class FolderScanned : public JobResults {};

TEST_F(FolderScanned, TwoOrMoreFilesOpenTheSecondStep) {
  auto app = session_app();
  // session_app() opens this step and fills its list, so both are cleared to show that the scan
  // sets them.
  app->keep_or_split.keep_or_split_open = false;
  app->keep_or_split.found_project_files.clear();
  const std::vector<std::filesystem::path> files = {"/music/new/a.als", "/music/new/b.rpp"};
  apply_job_result(*app, JobResult::FolderScanned{"/music/new", files});
  EXPECT_FALSE(app->new_session.open);
  EXPECT_TRUE(app->keep_or_split.keep_or_split_open);
  EXPECT_EQ(app->keep_or_split.found_project_files, files);
  // The choice goes from 2 back to 0 and the name "b" is cleared; left as they were, they would
  // refer to the files of an earlier scan.
  EXPECT_EQ(app->keep_or_split.split_choice, 0u);
  EXPECT_EQ(app->keep_or_split.subdirectory_name, "");
  EXPECT_EQ(app->status->message, "before");
  // With several files nothing is created yet, because the user first has to choose in the second
  // step.
  EXPECT_FALSE(app->job_slot.holds_job());
}

TEST_F(FolderScanned, OneFileOrNoneCreatesTheSessionInTheFolder) {
  for (std::size_t n : {0u, 1u}) {
    auto app = session_app();
    std::vector<std::filesystem::path> files;
    if (n == 1) files.push_back("/music/new/a.rpp");
    apply_job_result(*app, JobResult::FolderScanned{"/music/new", files});
    // With at most one file there is nothing to choose, so the creation starts straight away and
    // takes the job slot. It really runs in the background, and the fixture's TearDown waits for
    // it.
    EXPECT_EQ(app->job_slot.current_kind(), JobResultKind::ProjectCreated) << n;
    EXPECT_EQ(app->job_kind, kNoJob);
    EXPECT_TRUE(app->new_session.open) << n;  // busy until the creation reports
    EXPECT_EQ(app->status->message, "before");
  }
}

TEST_F(FolderScanned, AScanNoLongerAwaitedStartsNothing) {
  auto app = session_app();
  // A scan counts only while the form still names the scanned folder. With no folder set, even a
  // single file must not start a creation.
  app->new_session.folder.reset();  // the form was closed while it ran
  apply_job_result(*app, JobResult::FolderScanned{"/music/new", Paths{"/music/new/a.rpp"}});
  EXPECT_FALSE(app->job_slot.holds_job());
  app = session_app();
  app->keep_or_split.keep_or_split_open = false;
  // The folder now differs from the scanned one, so the two files found must not open the second
  // step, and the form stays open for the new choice.
  app->new_session.folder = "/music/elsewhere";  // another folder chosen since
  apply_job_result(
      *app, JobResult::FolderScanned{"/music/new", Paths{"/music/new/a.rpp", "/music/new/b"}});
  EXPECT_FALSE(app->job_slot.holds_job());
  EXPECT_FALSE(app->keep_or_split.keep_or_split_open);
  EXPECT_TRUE(app->new_session.open);
}

TEST(BlankToNone, KeepsTextUntrimmed) {
  EXPECT_EQ(blank_to_none(""), std::nullopt);
  // A non-breaking space counts as blank just like a space or a tab. As the last check shows, text
  // with anything else in it comes back with its outer spaces kept.
  EXPECT_EQ(blank_to_none(" \t\u00a0"), std::nullopt);
  EXPECT_EQ(blank_to_none("  Song "), std::optional<std::string>("  Song "));
}

}  // namespace
}  // namespace kestrove::gui
