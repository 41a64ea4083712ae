// The frame with sessions on disk: entering a session (loaded on a worker,
// then its key check and verification), reloading a stale one, the pages the
// central panel routes to, the status banner, and results of jobs that a
// newer job replaced.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/create_app.h"
#include "app/frame.h"
#include "core/lock_file.h"
#include "core/manifest.h"
#include "core/pointer_file.h"
#include "core/project_config.h"
#include "core/project_state.h"
#include "core/registry_ops.h"
#include "core/store_paths.h"
#include "dialogs/storage_retention.h"
#include "harness.h"
#include "jobs/job_tracker.h"
#include "private_store.h"
#include "views/overview/overview_page.h"
#include "views/session/session_page.h"

namespace kestrove::gui {
namespace {

using testing::Headless;
using namespace std::chrono_literals;

std::atomic<int> g_wakeups{0};
void count_wakeup() { g_wakeups.fetch_add(1); }

// A job the test finishes when it wants, with the result it wants.
class HeldJob {
 public:
  void start(JobSlot& slot, JobResultKind kind) {
    auto future = promise_.get_future().share();
    start_job_body(slot, kind, [future](JobSender sender) { sender.send(future.get()()); });
  }
  void finish(std::function<JobResult()> result) {
    finished_ = true;
    promise_.set_value(std::move(result));
  }
  // A job left waiting is let go, so that no worker outlives the test.
  ~HeldJob() {
    if (!finished_) finish([] { return JobResult::ProjectUntracked{JobStatus{}}; });
  }

 private:
  std::promise<std::function<JobResult()>> promise_;
  bool finished_ = false;
};

void send_now(JobSlot& slot, std::function<JobResult()> result) {
  start_job_body(slot, result().kind(), [result](JobSender sender) { sender.send(result()); });
}

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(store_.store());
    g_wakeups = 0;
    set_frame_wakeup(count_wakeup);
    set_job_wakeup(count_wakeup);
  }
  void TearDown() override {
    app_.reset();
    EXPECT_TRUE(wait_for_jobs(10s)) << "background work still running";
    set_frame_wakeup(nullptr);
    set_job_wakeup(nullptr);
  }

  App& app() {
    if (!app_) {
      CreateAppOptions options;
      options.load_fonts = false;
      options.settings_folder_override =
          std::optional<std::filesystem::path>(store_.dir() / "settings");
      app_ = create_app(options);
    }
    return *app_;
  }

  // A session folder with its history in the store: pointer file, manifest,
  // config.json and an empty ledger.
  std::string make_session(const std::string& name, bool store_blobs, bool registered = false) {
    const std::filesystem::path folder = store_.dir() / name;
    std::filesystem::create_directories(folder);
    const std::string work_id = "5f1c2a7e-8b3d-4e6f-a1b2-c3d4e5f6071" + std::to_string(++sessions_);
    auto paths = project_paths(folder, work_id);
    EXPECT_TRUE(paths.ok());
    std::filesystem::create_directories(paths->store_dir);
    WorkManifest manifest;
    manifest.schema_version = "0.2";
    manifest.work_id = work_id;
    manifest.title = name;
    manifest.created_at = "2026-01-01T00:00:00+00:00";
    Contributor c;
    c.contributor_id = "c0000000-0000-4000-8000-000000000001";
    c.display_name = "Ada";
    manifest.contributors.push_back(c);
    EXPECT_TRUE(write_manifest(paths->manifest_file, manifest).ok());
    ProjectConfig config;
    config.retention_policy.store_blobs = store_blobs;
    EXPECT_TRUE(write_project_config(paths->config_file, config).ok());
    EXPECT_TRUE(write_pointer_file(folder / kPointerFileName, work_id).ok());
    if (registered) {
      EXPECT_TRUE(register_project(work_id, folder.string(), name).ok());
    }
    return folder.string();
  }

  void run() {
    ui_.frame([&] { update_app_frame(app()); });
  }
  // Draws frames until `done` holds, for at most ten seconds.
  void run_until(const std::function<bool()>& done, const char* what) {
    ASSERT_TRUE(ui_.frames_until([&] { run(); }, done, what, 60s));
  }
  // Frames until no result, answer or load is outstanding.
  void settle() {
    run_until(
        [&] {
          App& a = app();
          return !a.job_slot.holds_job() && a.job_slot.replaced_pending() == 0 &&
                 !a.key_check_receiver && !a.session_loader.loading() &&
                 !a.overview_summary_task.running() && a.overview_summary.has_value() &&
                 !a.registered_sessions.reading() && !a.session_statuses.checking();
        },
        "background work to settle");
  }
  void click(const ItemRecord& r) {
    ui_.click(r, [&] { run(); });
  }
  bool loaded(const std::string& folder) { return app().loaded_session_folder == folder; }
  // The session's history check as recorded in its config.json.
  std::optional<std::string> last_verified_at(const std::string& folder) {
    auto state = load_project_state(folder);
    EXPECT_TRUE(state.ok());
    return state.ok() ? state->config.verification_history.last_verified_at : std::nullopt;
  }
  // Makes the session's manifest name a head its (empty) ledger doesn't
  // reach: its check then finds a problem.
  void break_history(const std::string& folder) {
    ProjectState state = load_project_state(folder).value();
    state.manifest.current_sequence = 1;
    state.manifest.current_head_hash = std::string(64, 'f');
    ASSERT_TRUE(write_manifest(state.paths.manifest_file, state.manifest).ok());
  }
  const ItemRecord* notice() const { return ui_.log.find("notice-card"); }
  // The banner's line showing `message`: the whole of it, or, when it is
  // longer than the line, its start cut with "…" and the whole on hover.
  const ItemRecord* banner_of(const std::string& message) const {
    for (const ItemRecord& r : ui_.log.items) {
      if (r.kind != "label") continue;
      if (r.text == message || (r.text.ends_with("\u2026") && r.tooltip.starts_with(message))) {
        return &r;
      }
    }
    return nullptr;
  }

  // Starts `job` as the page of the session at `folder` starts a job of
  // `kind`: its outcome meant for that page's job notice, or else for the
  // banner.
  void start_session_job(HeldJob& job, const std::string& folder, JobKind kind,
                         JobResultKind result, bool outcome_in_notice = true) {
    App& a = app();
    a.status_from_session_job = outcome_in_notice;
    a.job_kind = job_kind_byte(kind);
    job.start(a.job_slot, result);
    a.job_slot.tag_session(folder);
  }

  void check_another_session_meanwhile(bool alpha_has_a_problem);
  void take_of_another_session_meanwhile(bool ends_while_loading);

  Headless ui_;
  // KESTROVE_HOME names its store from before any worker runs; the system's
  // credential store stays.
  testing::PrivateStore store_{"qc-routing", false};
  std::unique_ptr<App> app_;
  int sessions_ = 0;
};

TEST_F(Routing, EnteringASessionLoadsItThenChecksItsKeyAndVerifiesItOnce) {
  const std::string folder = make_session("Night Drive", true);
  settle();
  app().status = StatusLine{"left over from another page", false, std::nullopt};
  app().page = Page::session(folder);
  run();
  EXPECT_NE(ui_.log.find_text(kSessionLoadingText), nullptr);
  run_until([&] { return loaded(folder); }, "the session to load");
  App& a = app();
  ASSERT_TRUE(std::holds_alternative<ProjectState>(a.session_state));
  EXPECT_EQ(std::get<ProjectState>(a.session_state).manifest.title, "Night Drive");
  EXPECT_TRUE(a.session_page.take_full_copies);
  EXPECT_EQ(a.key_presence, kKeyUnknown);
  EXPECT_TRUE(a.key_check_receiver.has_value());
  EXPECT_FALSE(a.status.has_value());
  EXPECT_TRUE(a.status_from_session_job);
  EXPECT_EQ(a.job_kind, job_kind_byte(JobKind::Verify));
  EXPECT_EQ(a.job_slot.current_kind(), JobResultKind::ProjectVerified);
  EXPECT_NE(ui_.log.find_text("Night Drive"), nullptr);
  EXPECT_GT(g_wakeups.load(), 0);  // the loader woke the loop

  settle();  // the verdict is in
  EXPECT_EQ(a.job_kind, kNoJob);
  ASSERT_TRUE(a.status.has_value());
  for (int i = 0; i < 5; ++i) {
    run();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_FALSE(a.job_slot.holds_job()) << "verified again";
  EXPECT_FALSE(a.session_loader.loading());

  // Away and back: the held state is reused, with no new check.
  const StatusLine verdict = *a.status;
  a.page = Page::overview();
  run();
  a.page = Page::session(folder);
  run();
  run();
  EXPECT_TRUE(loaded(folder));
  EXPECT_FALSE(a.session_loader.loading());
  EXPECT_FALSE(a.job_slot.holds_job());
  EXPECT_FALSE(a.key_check_receiver.has_value());
  EXPECT_EQ(a.status->message, verdict.message);
}

TEST_F(Routing, AStaleSessionReloadsThenClearsTheStatusChecksTheKeyAndVerifies) {
  const std::string folder = make_session("Tape One", false);
  app().page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the session to load");
  settle();
  App& a = app();
  const std::uint64_t generation = a.session_generation;
  a.session_page.take_full_copies = true;
  a.key_presence = kKeyPresent;
  send_now(a.job_slot, [] {
    return JobResult::Checkpointed{
        JobMessage{"Saved 1 file(s).", "Saved and signed as ledger entry 0123456789ab."}};
  });
  run_until([&] { return !a.loaded_session_folder.has_value(); }, "the take's result");
  // The result is in; the held state is still drawn while it reloads.
  EXPECT_EQ(a.status->message, "Saved 1 file(s).");
  EXPECT_TRUE(std::holds_alternative<ProjectState>(a.session_state));
  EXPECT_NE(ui_.log.find_text("Tape One"), nullptr);
  EXPECT_EQ(a.job_kind, kNoJob);

  run_until([&] { return loaded(folder); }, "the reload");
  EXPECT_FALSE(a.status.has_value());
  EXPECT_FALSE(a.session_page.take_full_copies);  // from the session's store_blobs
  EXPECT_EQ(a.key_presence, kKeyUnknown);
  EXPECT_TRUE(a.key_check_receiver.has_value());
  EXPECT_EQ(a.job_kind, job_kind_byte(JobKind::Verify));
  EXPECT_EQ(a.job_slot.current_kind(), JobResultKind::ProjectVerified);
  EXPECT_EQ(a.session_generation, generation + 1);
}

TEST_F(Routing, AFolderThatFailsToLoadKeepsTheStatusAndIsNotRetried) {
  std::filesystem::create_directories(store_.dir() / "plain");
  const std::string folder = (store_.dir() / "plain").string();
  settle();
  App& a = app();
  a.status = StatusLine{"earlier", true, std::nullopt};
  a.key_presence = kKeyPresent;
  a.page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the load to fail");
  ASSERT_TRUE(std::holds_alternative<SessionLoadFailed>(a.session_state));
  EXPECT_NE(std::get<SessionLoadFailed>(a.session_state).message.find("is not a kestrove project"),
            std::string::npos);
  EXPECT_EQ(a.status->message, "earlier");
  EXPECT_EQ(a.key_presence, kKeyUnknown);
  EXPECT_FALSE(a.key_check_receiver.has_value());
  EXPECT_FALSE(a.job_slot.holds_job());
  run();
  run();
  EXPECT_FALSE(a.session_loader.loading()) << "retried";
  // Another session in between loads that one; coming back loads again.
  const std::string other = make_session("Other", false);
  a.page = Page::session(other);
  run_until([&] { return loaded(other); }, "the other session");
  settle();
  // The load fails at once, so it may end within the frame that starts it:
  // what shows it ran again is the failure of this folder in place of the
  // other session's state.
  a.page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the folder to load again");
  EXPECT_TRUE(std::holds_alternative<SessionLoadFailed>(a.session_state));
}

TEST_F(Routing, EnteringWhileAJobRunsVerifiesOnceTheSlotIsFree) {
  const std::string folder = make_session("Song", false);
  settle();
  App& a = app();
  HeldJob pack;
  a.job_kind = job_kind_byte(JobKind::BuildEvidencePack);
  a.status_from_session_job = true;
  pack.start(a.job_slot, JobResultKind::EvidencePackBuilt);
  a.page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the session to load");
  EXPECT_EQ(a.job_slot.current_kind(), JobResultKind::EvidencePackBuilt);
  EXPECT_EQ(a.job_slot.replaced_pending(), 0u);
  EXPECT_EQ(a.job_kind, job_kind_byte(JobKind::BuildEvidencePack));
  EXPECT_TRUE(a.key_check_receiver.has_value());

  pack.finish([] {
    return JobResult::EvidencePackBuilt{std::filesystem::path("/out/pack"), std::nullopt};
  });
  run_until([&] { return a.job_slot.current_kind() == JobResultKind::ProjectVerified; },
            "the verification to start");
  EXPECT_EQ(a.status->message, "Evidence pack built at /out/pack.");
  EXPECT_EQ(a.job_kind, job_kind_byte(JobKind::Verify));
  EXPECT_TRUE(a.status_from_session_job);
}

TEST_F(Routing, AJobThatFailsWhileASessionWaitsKeepsItsFailureOnScreen) {
  const std::string folder = make_session("Song", false);
  settle();
  App& a = app();
  HeldJob rename;
  a.status_from_session_job = true;
  rename.start(a.job_slot, JobResultKind::ProjectRenamed);
  a.job_slot.tag_session(folder);  // a rename of this very session
  a.page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the session to load");
  rename.finish(
      [] { return job_failure(JobResultKind::ProjectRenamed, JobError::message("disk full")); });
  run_until([&] { return !a.job_slot.holds_job(); }, "the failure");
  for (int i = 0; i < 3; ++i) run();
  EXPECT_FALSE(a.job_slot.holds_job());
  EXPECT_EQ(a.status->message, "disk full");
  EXPECT_FALSE(a.pending_verification.has_value());
}

// Alpha's check runs, held at the end by its ledger lock, while Beta is
// opened: Beta's page never shows Alpha's check or its verdict, the verdict
// shows on the banner naming Alpha, and Beta is checked once the slot is
// free, whatever Alpha's verdict was.
void Routing::check_another_session_meanwhile(bool alpha_has_a_problem) {
  const std::string alpha = make_session("Alpha", false, true);
  const std::string beta = make_session("Beta", false, true);
  if (alpha_has_a_problem) break_history(alpha);
  settle();
  App& a = app();
  auto lock =
      acquire_lock(load_project_state(alpha).value().paths.ledger_file, std::chrono::seconds(1));
  ASSERT_TRUE(lock.ok());
  a.page = Page::session(alpha);
  run_until([&] { return loaded(alpha) && a.job_slot.holds_job(); }, "Alpha's check to start");
  a.page = Page::session(beta);
  a.status.reset();
  run_until([&] { return loaded(beta); }, "Beta to load");
  for (int i = 0; i < 3; ++i) run();
  ASSERT_TRUE(a.job_slot.holds_job()) << "Alpha's check ended while its ledger was locked";
  EXPECT_EQ(ui_.log.find_text("Checking the history\u2026"), nullptr)
      << "Alpha's check shows as Beta's";
  EXPECT_EQ(notice(), nullptr);

  release_lock(std::move(lock).value());
  run_until([&] { return a.status.has_value(); }, "Alpha's verdict");
  const std::string verdict = a.status->message;
  EXPECT_EQ(verdict.rfind("Alpha: ", 0), 0u) << verdict;
  EXPECT_EQ(a.status->success, !alpha_has_a_problem);
  run();
  const ItemRecord* banner = banner_of(verdict);
  ASSERT_NE(banner, nullptr) << "Alpha's verdict is not on the banner";
  EXPECT_EQ(banner->kind, "label");
  EXPECT_EQ(banner->color, alpha_has_a_problem ? a.palette.warn : a.palette.accent);
  if (notice() != nullptr) {
    EXPECT_EQ(notice()->text, "Checking the history\u2026");
  }

  run_until([&] { return last_verified_at(beta).has_value() && !a.job_slot.holds_job(); },
            "Beta's own check");
  run();
  if (alpha_has_a_problem) {
    // Beta's clean verdict does not take Alpha's problem off the screen.
    EXPECT_EQ(a.status->message, verdict);
    EXPECT_NE(banner_of(verdict), nullptr);
    EXPECT_EQ(notice(), nullptr);
  } else {
    EXPECT_EQ(a.status->message, "History looks good \u2014 0 save(s) verified.");
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text, a.status->message);
  }
}

TEST_F(Routing, AnotherSessionsCleanVerdictStaysOffThisPageAndThisSessionIsStillChecked) {
  check_another_session_meanwhile(false);
}

TEST_F(Routing, AnotherSessionsProblemStaysOffThisPageAndThisSessionIsStillChecked) {
  check_another_session_meanwhile(true);
}

// A job of one session that fails while another session's check waits for
// the slot: the failure shows on the banner naming its session, and the
// waiting check still runs.
TEST_F(Routing, AnotherSessionsFailedJobDoesNotDropThisSessionsCheck) {
  const std::string alpha = make_session("Alpha", false, true);
  const std::string beta = make_session("Beta", false, true);
  settle();
  App& a = app();
  HeldJob rename;
  start_session_job(rename, alpha, JobKind::Rename, JobResultKind::ProjectRenamed);
  a.page = Page::session(beta);
  run_until([&] { return loaded(beta); }, "Beta to load");
  run();
  EXPECT_EQ(ui_.log.find_text("Renaming\u2026"), nullptr) << "Alpha's rename shows as Beta's";
  rename.finish(
      [] { return job_failure(JobResultKind::ProjectRenamed, JobError::message("disk full")); });
  run_until([&] { return a.job_slot.current_kind() == JobResultKind::ProjectVerified; },
            "Beta's check to start");
  EXPECT_EQ(a.status->message, "Alpha: disk full");
  run();
  EXPECT_NE(ui_.log.find_text("Alpha: disk full"), nullptr);
  run_until([&] { return last_verified_at(beta).has_value() && !a.job_slot.holds_job(); },
            "Beta's own check");
  EXPECT_EQ(a.status->message, "Alpha: disk full");
}

// Alpha's take runs while Beta is opened. Beta's disabled "Sign this take"
// says on hover whose take it waits for; the take's outcome shows on Beta's
// banner naming Alpha, whether it ends while Beta's page is still loading or
// once it shows, and Beta's own check, which waited for the slot and finds
// nothing, leaves it there.
void Routing::take_of_another_session_meanwhile(bool ends_while_loading) {
  const std::string alpha = make_session("Alpha", false, true);
  const std::string beta = make_session("Beta", false, true);
  settle();
  App& a = app();
  HeldJob take;
  start_session_job(take, alpha, JobKind::Sign, JobResultKind::Checkpointed);
  a.page = Page::session(beta);
  const auto saved = [] {
    return JobResult::Checkpointed{JobMessage{"Saved 1 file(s).", "Saved and signed."}};
  };
  if (ends_while_loading) {
    // The take's result is in before the frame that starts Beta's load: that
    // frame applies it, and Beta's state is entered afterwards.
    take.finish(saved);
    ASSERT_TRUE(wait_for_jobs(10s)) << "the take still running";
    run();
    EXPECT_EQ(a.status->message, "Alpha: Saved 1 file(s).");
    run_until([&] { return loaded(beta); }, "Beta to load");
  } else {
    run_until([&] { return loaded(beta); }, "Beta to load");
    run();
    const ItemRecord* sign = ui_.log.find("sign-this-take");
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->text, "Sign this take");
    EXPECT_FALSE(sign->enabled);
    EXPECT_EQ(sign->tooltip,
              "A take of \u201cAlpha\u201d is being signed \u2014 you can sign here "
              "once it's done.");
    // Shown while the pointer rests on the disabled button.
    ui_.mouse_to((sign->min.x + sign->max.x) / 2, (sign->min.y + sign->max.y) / 2);
    for (int i = 0; i < 3; ++i) run();
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tip != nullptr && tip->Active) << "no hover text on the disabled button";
    ui_.mouse_to(-100, -100);
    take.finish(saved);
  }
  run_until([&] { return last_verified_at(beta).has_value() && !a.job_slot.holds_job(); },
            "Beta's own check");
  run();
  ASSERT_TRUE(a.status.has_value());
  EXPECT_EQ(a.status->message, "Alpha: Saved 1 file(s).");
  EXPECT_NE(banner_of("Alpha: Saved 1 file(s)."), nullptr) << "Alpha's outcome left the banner";
  EXPECT_EQ(notice(), nullptr);
  const ItemRecord* sign = ui_.log.find("sign-this-take");
  ASSERT_NE(sign, nullptr);
  EXPECT_TRUE(sign->enabled);
  EXPECT_EQ(sign->tooltip,
            "Copies the current state of the session's files into a sealed entry and signs it "
            "with your key.");
}

TEST_F(Routing, AnotherSessionsTakeOutlastsThisSessionsCleanCheck) {
  take_of_another_session_meanwhile(false);
}

TEST_F(Routing, AnotherSessionsTakeThatEndsWhileThisSessionLoadsStaysOnItsBanner) {
  take_of_another_session_meanwhile(true);
}

// A re-link or a removal started on Alpha's page, whose folder is missing,
// ends after the user has opened Beta: Beta's banner names Alpha, and Beta's
// page stays.
TEST_F(Routing, AnotherSessionsRelinkOrRemovalEndsOnThisPagesBannerNamingIt) {
  struct Outcome {
    const char* name;
    JobResultKind kind;
    JobKind ran_as;
    std::function<JobResult()> result;
    std::string banner;
  };
  const std::vector<Outcome> outcomes = {
      {"re-link failed", JobResultKind::ProjectRelinked, JobKind::Relink,
       [] { return job_failure(JobResultKind::ProjectRelinked, JobError::message("disk full")); },
       "Alpha: disk full"},
      {"removal failed", JobResultKind::ProjectUntracked, JobKind::RemoveFromList,
       [] { return job_failure(JobResultKind::ProjectUntracked, JobError::message("disk full")); },
       "Alpha: disk full"},
      {"re-linked", JobResultKind::ProjectRelinked, JobKind::Relink,
       [] { return JobResult::ProjectRelinked{std::string("/nowhere/Alpha moved")}; },
       "Alpha: Session re-linked to its new folder."},
  };
  const std::string alpha = make_session("Alpha", false, true);
  const std::string beta = make_session("Beta", false, true);
  std::filesystem::remove_all(alpha);
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.name);
    App& a = app();
    a.page = Page::session(alpha);
    run_until([&] { return loaded(alpha); }, "Alpha's page");
    ASSERT_TRUE(std::holds_alternative<SessionLoadFailed>(a.session_state));
    settle();
    // Started as Alpha's page starts it: its outcome is for the banner.
    HeldJob job;
    a.status.reset();
    start_session_job(job, alpha, o.ran_as, o.kind, false);
    a.page = Page::session(beta);
    a.status.reset();
    run_until([&] { return loaded(beta); }, "Beta to load");
    run();
    job.finish(o.result);
    run_until([&] { return !a.job_slot.holds_job() && !a.pending_verification; },
              "the job's outcome and Beta's check");
    run();
    EXPECT_EQ(a.page, Page::session(beta));
    ASSERT_TRUE(a.status.has_value());
    EXPECT_EQ(a.status->message, o.banner);
    EXPECT_NE(banner_of(o.banner), nullptr) << "not on Beta's banner";
    a.page = Page::overview();
    settle();
  }
}

// What a job the user started says stays on screen through the reload and
// the check that follow it, unless the check finds a problem.
TEST_F(Routing, AJobsOutcomeOutlastsTheCheckAfterItsReload) {
  struct Case {
    const char* name;
    std::uint8_t kind;  // the job kind it ran as
    std::function<JobResult(const std::string& folder)> result;
    std::string message;
    std::optional<std::string> detail;
    std::string reassurance;  // on the session page's notice; empty: the banner shows it
  };
  const std::vector<Case> cases = {
      {"backup", job_kind_byte(JobKind::BackupKey),
       [](const std::string&) {
         return JobResult::KeyBackupSaved{std::filesystem::path("/keys/song-key-backup.json")};
       },
       "Key backed up.", "Saved to /keys/song-key-backup.json.",
       "Keep it somewhere other than this computer."},
      {"take", job_kind_byte(JobKind::Sign),
       [](const std::string&) {
         return JobResult::Checkpointed{JobMessage{"Saved 1 file(s).", "Saved and signed."}};
       },
       "Saved 1 file(s).", "Saved and signed.", "Signed with the key on this machine."},
      {"creation", kNoJob,
       [](const std::string& folder) {
         InitOutcome made;
         made.folder = folder;
         return JobResult::ProjectCreated{std::move(made)};
       },
       "Project created.", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    for (const bool problem : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (problem ? " with a problem" : ""));
      const std::string folder =
          make_session(std::string("Song ") + c.name + (problem ? "!" : ""), false, true);
      App& a = app();
      const bool created = c.kind == kNoJob;
      if (!created) {
        a.page = Page::session(folder);
        a.status.reset();  // as going to a page does
        run_until([&] { return loaded(folder); }, "the session to load");
      }
      settle();
      if (problem) break_history(folder);
      a.job_kind = c.kind;
      a.status_from_session_job = !created;
      send_now(a.job_slot, [&] { return c.result(folder); });
      if (!created) a.job_slot.tag_session(folder);
      run_until([&] { return a.status && a.status->message == c.message; }, "the job's outcome");
      run_until([&] { return loaded(folder) && a.job_slot.holds_job(); }, "the check to start");
      run_until([&] { return !a.job_slot.holds_job(); }, "the check's verdict");
      run();
      ASSERT_TRUE(a.status.has_value());
      if (problem) {
        EXPECT_EQ(a.status->message.rfind("Problem found at save #1", 0), 0u) << a.status->message;
        ASSERT_NE(notice(), nullptr);
        EXPECT_EQ(notice()->text, a.status->message);
        continue;
      }
      EXPECT_EQ(a.status->message, c.message);
      EXPECT_EQ(a.status->detail, c.detail);
      if (c.reassurance.empty()) {
        EXPECT_NE(ui_.log.find_text(c.message), nullptr);
      } else {
        ASSERT_NE(notice(), nullptr);
        EXPECT_EQ(notice()->text, c.message);
        EXPECT_NE(ui_.log.find_text(c.reassurance), nullptr);
      }
      EXPECT_TRUE(last_verified_at(folder).has_value());
    }
  }
}

// A restored key's outcome on its session's notice, through the reload and
// the check that follow it: each sentence once.
TEST_F(Routing, ARestoredKeysNoticeSaysEachSentenceOnce) {
  const std::string folder = make_session("Song", false, true);
  App& a = app();
  a.page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the session to load");
  settle();
  a.job_kind = job_kind_byte(JobKind::RestoreKey);
  a.status_from_session_job = true;
  send_now(a.job_slot, [] { return JobResult::KeyRestored{false}; });
  a.job_slot.tag_session(folder);
  const std::string said = "Key restored. You can keep signing as before.";
  run_until([&] { return a.status && a.status->message == said; }, "the restore's outcome");
  settle();
  run();
  const ItemRecord* card = notice();
  ASSERT_NE(card, nullptr);
  // What the card reads, its texts in drawing order.
  std::string reads;
  for (const ItemRecord& r : ui_.log.items) {
    if (r.kind != "label" || r.text.empty() || r.min.y < card->min.y || r.max.y > card->max.y ||
        r.min.x < card->min.x || r.max.x > card->max.x) {
      continue;
    }
    reads += (reads.empty() ? "" : " ") + r.text;
  }
  EXPECT_EQ(reads, said);
  EXPECT_EQ(card->tooltip, "");
}

TEST_F(Routing, AReplacedJobsFailureStillShowsItsSuccessDoesNot) {
  settle();
  App& a = app();
  HeldJob first;
  first.start(a.job_slot, JobResultKind::ProjectVerified);
  send_now(a.job_slot, [] { return JobResult::ProjectRenamed{std::string("B")}; });
  run_until([&] { return a.status && a.status->message == "Renamed to \u201cB\u201d."; },
            "the newer job's result");
  first.finish([] {
    return job_failure(JobResultKind::ProjectVerified, JobError::message("ledger unreadable"));
  });
  run_until([&] { return a.job_slot.replaced_pending() == 0; }, "the replaced job");
  EXPECT_EQ(a.status->message, "ledger unreadable");
  EXPECT_FALSE(a.status->success);
  // Shown on the overview's banner.
  run();
  const ItemRecord* banner = ui_.log.find_text("ledger unreadable");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->color, a.palette.warn);

  HeldJob quiet;
  quiet.start(a.job_slot, JobResultKind::ProjectRenamed);
  send_now(a.job_slot, [] { return JobResult::StorageSettingsSaved{JobStatus{}}; });
  run_until([&] { return a.status->message == "Storage settings saved."; }, "the newer job");
  quiet.finish([] { return JobResult::ProjectRenamed{std::string("A")}; });
  run_until([&] { return a.job_slot.replaced_pending() == 0; }, "the replaced job");
  EXPECT_EQ(a.status->message, "Storage settings saved.");
}

TEST_F(Routing, StatusBanner) {
  settle();
  App& a = app();
  a.status = StatusLine{"Checked 2 sessions \u2014 1 failed verification.", false, "A: p"};
  run();
  const ItemRecord* failed = ui_.log.find_text(a.status->message);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->color, a.palette.warn);
  EXPECT_EQ(failed->face, FontFace::ExtraBold);
  EXPECT_FLOAT_EQ(failed->font_size, 15);
  EXPECT_EQ(failed->tooltip, "A: p");
  EXPECT_FLOAT_EQ(failed->min.x, kSidebarWidth + 8);
  EXPECT_EQ(ui_.log.find_text("A: p"), nullptr);  // the detail shows nowhere else

  a.status = StatusLine{"Project opened.", true, std::nullopt};
  run();
  const ItemRecord* done = ui_.log.find_text("Project opened.");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->color, a.palette.accent);
  EXPECT_EQ(done->tooltip, "");

  // A session job's status belongs to the session page's notice.
  a.status_from_session_job = true;
  run();
  EXPECT_EQ(ui_.log.find_text("Project opened."), nullptr);
  a.status_from_session_job = false;
  run();
  EXPECT_NE(ui_.log.find_text("Project opened."), nullptr);
}

TEST_F(Routing, TheOverviewReadsItsSummaryOnAWorkerAndAgainAfterACheckOfEverything) {
  make_session("One", false, true);
  make_session("Two", false, true);
  App& a = app();
  run();
  EXPECT_NE(ui_.log.find_text(kReadingSessionsText), nullptr);
  EXPECT_FALSE(a.overview_summary.has_value());
  run_until([&] { return a.overview_summary.has_value(); }, "the overview summary");
  EXPECT_EQ(a.overview_summary->sessions_tracked, 2u);
  const ItemRecord* tracked = ui_.log.find_text("SESSIONS TRACKED");
  ASSERT_NE(tracked, nullptr);
  const ItemRecord* count = ui_.log.find_text("2");
  ASSERT_NE(count, nullptr);
  EXPECT_GT(count->min.y, tracked->min.y);
  EXPECT_GT(g_wakeups.load(), 0);

  send_now(a.job_slot, [] {
    VerifyAllSummary s;
    s.checked = 2;
    return JobResult::AllVerified{s};
  });
  run_until([&] { return !a.overview_summary.has_value(); }, "the check's result");
  EXPECT_TRUE(a.overview_summary_task.running());
  EXPECT_NE(ui_.log.find_text(kReadingSessionsText), nullptr);
  run_until([&] { return a.overview_summary.has_value(); }, "the new summary");
}

TEST_F(Routing, AllSessionsListsTheRegistryAndOpensTheClickedSession) {
  make_session("One", false, true);
  const std::string two = make_session("Two", false, true);
  App& a = app();
  a.page = Page::all_sessions();
  run_until([&] { return ui_.log.find_text("Two") != nullptr; }, "the session rows");
  a.status = StatusLine{"x", true, std::nullopt};
  run();
  click(*ui_.log.find_text("Two"));
  EXPECT_EQ(a.page, Page::session(two));
  EXPECT_FALSE(a.status.has_value());
}

TEST_F(Routing, AllSessionsWithoutARegistryOrWithABrokenOneIsEmpty) {
  App& a = app();
  a.page = Page::all_sessions();
  run_until([&] { return ui_.log.find_text("Nothing signed yet.") != nullptr; }, "the empty page");
  std::ofstream(store_.dir() / "store" / "registry.json") << "{ not json";
  run_until([&] { return a.registered_sessions.generation() >= 2; }, "the registry to be reread");
  run();
  EXPECT_NE(ui_.log.find_text("Nothing signed yet."), nullptr);
  // A registry that did not change is not read again.
  const std::uint64_t reads = a.registered_sessions.generation();
  for (int i = 0; i < 5; ++i) run();
  EXPECT_EQ(a.registered_sessions.generation(), reads);
}

TEST_F(Routing, AnIdleFrameAsksForNoFurtherFrame) {
  settle();
  (void)take_repaint_request();
  run();
  EXPECT_FALSE(take_repaint_request());
  g_wakeups = 0;
  std::this_thread::sleep_for(20ms);
  run();
  EXPECT_FALSE(take_repaint_request());
  EXPECT_EQ(g_wakeups.load(), 0);
}

// "Check everything" started on the overview keeps its summary for the
// banner when the user goes to a session and opens Storage & retention while
// it runs: the report comes beside the check and takes neither its outcome
// nor that outcome's place, before or after the session's own check.
TEST_F(Routing, StorageOpenedDuringACheckOfEverythingLeavesItsSummaryOnTheBanner) {
  const std::string folder = make_session("Song", false, true);
  settle();
  App& a = app();
  HeldJob check;
  a.status_from_session_job = false;  // as the overview's button starts it
  check.start(a.job_slot, JobResultKind::AllVerified);
  a.page = Page::session(folder);
  run_until([&] { return loaded(folder); }, "the session to load");
  open_storage_dialog(a, folder);
  run_until([&] { return a.storage_report.has_value(); }, "the storage report");
  EXPECT_TRUE(a.job_slot.holds_job());

  check.finish([] {
    VerifyAllSummary s;
    s.checked = 2;
    return JobResult::AllVerified{s};
  });
  const std::string summary = "Checked 2 sessions \u2014 all verified.";
  auto summary_on_the_banner = [&] {
    return a.status && a.status->message == summary && !a.status_from_session_job &&
           banner_of(summary) != nullptr && (notice() == nullptr || notice()->text != summary);
  };
  run_until(summary_on_the_banner, "the check's summary on the banner");
  // The session's own check, waiting for the slot, finds nothing: the
  // summary stays where it was.
  run_until([&] { return !a.job_slot.holds_job(); }, "the session's check");
  run();
  EXPECT_TRUE(summary_on_the_banner());
}

}  // namespace
}  // namespace kestrove::gui
