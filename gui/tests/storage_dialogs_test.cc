// The storage and trim-copies dialogs under the headless toolkit, with
// their real jobs against a private store: loading, the form, typed limits,
// the review button, the trim dialog above the storage dialog, and what
// each way out keeps or discards.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/project_config.h"
#include "core/sha256.h"
#include "dialog_harness.h"
#include "dialogs/storage_retention.h"
#include "dialogs/trim_copies.h"
#include "jobs/checkpoint_job.h"

namespace kestrove::gui {
namespace {

using testing::DialogHarness;
namespace fs = std::filesystem;

void draw_storage_dialogs(App& app, const std::string& folder) {
  draw_storage_dialog(app, folder);
  draw_trim_copies_dialog(app, folder);
}

TEST(StorageDialog, ReadingTheOptionalNumbers) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  for (const Case& c : std::vector<Case>{{"", std::nullopt},
                                         {"   ", std::nullopt},
                                         {" 30 ", 30},
                                         {"\u00a030\u2003", 30},
                                         {"+7", 7},
                                         {"007", 7},
                                         {"0", 0},
                                         {"4294967295", 4294967295u},
                                         {"4294967296", std::nullopt},
                                         {"99999999999999999999", std::nullopt},
                                         {"-5", std::nullopt},
                                         {"3.5", std::nullopt},
                                         {"1 0", std::nullopt},
                                         {"abc", std::nullopt},
                                         {"+", std::nullopt},
                                         {"++1", std::nullopt},
                                         {"\u0663", std::nullopt}}) {  // an Arabic-Indic three
    EXPECT_EQ(read_optional_number(c.text), c.value) << "[" << c.text << "]";
  }
}

// A session that keeps copies, with three takes of Song.rpp.
class StorageDialogs : public ::testing::Test {
 protected:
  StorageDialogs() : h(draw_storage_dialogs) {
    song = world.session("song", true);
    for (const std::string& v : versions) sign(v);
    h.load(song);
  }
  void sign(const std::string& bytes) {
    jobtest::write_file(song / "Song.rpp", bytes);
    fs::last_write_time(song / "Song.rpp",
                        fs::last_write_time(song / "Song.rpp") - std::chrono::minutes(1));
    CheckpointRequest r;
    r.folder = song;
    ASSERT_TRUE(
        jobtest::success<JobResult::Checkpointed>(jobtest::run_job(run_checkpoint_job, r)).ok());
  }
  void set_policy(std::optional<std::uint32_t> days, std::optional<std::uint32_t> keep) {
    ProjectState s = world.load(song);
    s.config.retention_policy.purge_blobs_older_than_days = days;
    s.config.retention_policy.always_keep_latest_versions = keep;
    s.config.retention_policy.storage_milestones_gb = {5, 15};
    s.config.retention_policy.last_notified_milestone_gb = 5;
    ASSERT_TRUE(write_project_config(s.paths.config_file, s.config).ok());
  }
  void open_with_report() {
    open_storage_dialog(h.app, h.folder);
    h.frames(3);
    h.finish_job();
    h.frames(2);
  }
  bool has_copy(const std::string& bytes) {
    return fs::exists(world.load(song).paths.objects_dir / sha256_hex(bytes));
  }

  jobtest::TakeWorld world;
  DialogHarness h;
  fs::path song;
  std::vector<std::string> versions{"version one", "version two, longer", "version three!"};
};

TEST_F(StorageDialogs, OpeningShowsLoadingUntilTheReportThenTheForm) {
  // A report of another session held from before is not shown.
  h.app.storage_report.emplace().stored_bytes = 999999;
  h.app.status = StatusLine{"earlier", true, std::nullopt};
  open_storage_dialog(h.app, h.folder);
  EXPECT_TRUE(h.app.storage.storage_dialog_open);
  EXPECT_FALSE(h.app.storage_report.has_value());
  EXPECT_FALSE(h.app.status.has_value());
  EXPECT_TRUE(h.app.status_from_session_job);
  // The report leaves the job slot to the session's jobs.
  EXPECT_EQ(h.app.job_kind, kNoJob);
  EXPECT_FALSE(h.app.job_slot.holds_job());
  h.frames(3);
  EXPECT_TRUE(h.shows("STORAGE"));
  EXPECT_TRUE(h.shows("Manage saved files"));
  EXPECT_TRUE(h.shows("Loading\u2026"));
  EXPECT_FALSE(h.shows("Currently stored: 976.6 KB"));
  EXPECT_FALSE(h.find("Save changes")->enabled);
  EXPECT_TRUE(h.find("Cancel")->enabled);
  h.tap(ImGuiKey_Enter);  // nothing to save yet
  EXPECT_TRUE(h.app.storage.storage_dialog_open);

  h.finish_job();
  h.frame();
  EXPECT_FALSE(h.shows("Loading\u2026"));
  EXPECT_EQ(h.find("keep-copies")->kind, "checkbox-on");
  EXPECT_EQ(h.find("keep-copies")->text, "Save full file copies with each take");
  EXPECT_TRUE(h.shows("REMOVE COPIES OLDER THAN THIS MANY DAYS (OPTIONAL)"));
  EXPECT_TRUE(h.shows("ALWAYS KEEP THIS MANY RECENT VERSIONS OF EACH FILE (OPTIONAL)"));
  EXPECT_EQ(h.find("purge-days")->tooltip, "never");
  EXPECT_EQ(h.find("keep-latest")->tooltip, "0");
  EXPECT_FLOAT_EQ(h.find("purge-days")->max.x - h.find("purge-days")->min.x, 120);
  std::uint64_t stored = 0;
  for (const std::string& v : versions) stored += v.size();
  EXPECT_TRUE(h.shows(fmt::format("Currently stored: {} B", stored)));
  // No age limit: nothing to review, whatever the keep count.
  EXPECT_EQ(h.find("review-copies"), nullptr);
  EXPECT_TRUE(h.find("Save changes")->enabled);
}

// A report that failed is not still coming: its failure stands alone in the
// dialog, with nothing to save, until the dialog is closed; opened again, it
// loads afresh. It is the dialog's to say: the status line, which a job
// running beside the report may be about to fill, is left alone.
TEST_F(StorageDialogs, AFailedReportShowsItsFailureAloneNotLoading) {
  h.folder = (world.dir() / "not-a-session").string();
  open_storage_dialog(h.app, h.folder);
  h.frames(2);
  EXPECT_TRUE(h.shows("Loading\u2026"));
  h.finish_job();
  EXPECT_FALSE(h.app.status.has_value());
  h.frames(2);
  EXPECT_FALSE(h.shows("Loading\u2026"));
  const ItemRecord* error = h.find("dialog-error");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->text.find("not-a-session"), std::string::npos) << error->text;
  EXPECT_FALSE(h.find("Save changes")->enabled);
  EXPECT_TRUE(h.find("Cancel")->enabled);
  h.click("Cancel");
  EXPECT_FALSE(h.app.storage.storage_dialog_open);

  open_storage_dialog(h.app, h.folder);
  h.frames(2);
  EXPECT_TRUE(h.shows("Loading\u2026"));
  EXPECT_EQ(h.find("dialog-error"), nullptr);
  h.finish_job();
}

// A job that holds the slot for minutes (a take of many files) does not hold
// the report up: it comes on a channel of its own, the running job keeps its
// slot and its busy text, and the form shows the figures, disabled until the
// job is done.
TEST_F(StorageDialogs, TheReportComesWhileAnotherJobHoldsTheSlot) {
  h.hold_slot();
  h.app.job_kind = job_kind_byte(JobKind::Sign);
  open_storage_dialog(h.app, h.folder);
  EXPECT_EQ(h.app.job_slot.current_kind(), JobResultKind::ProjectVerified);
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::Sign));
  std::uint64_t stored = 0;
  for (const std::string& v : versions) stored += v.size();
  const std::string figures = fmt::format("Currently stored: {} B", stored);
  h.finish_job();
  ASSERT_TRUE(h.shows(figures));
  EXPECT_TRUE(h.app.job_slot.holds_job());
  EXPECT_TRUE(h.shows("Working\u2026"));
  EXPECT_FALSE(h.find("Save changes")->enabled);
  EXPECT_FALSE(h.find("keep-copies")->enabled);

  h.release_slot();
  h.frame();
  EXPECT_TRUE(h.shows(figures));
  EXPECT_TRUE(h.find("Save changes")->enabled);
}

TEST_F(StorageDialogs, SavingTypedLimitsKeepsTheMilestones) {
  set_policy(std::nullopt, std::nullopt);
  open_with_report();
  h.click("keep-copies");
  EXPECT_FALSE(h.app.storage.storage_keep_copies);
  h.type_into("purge-days", "  30 ");
  h.type_into("keep-latest", "+7");
  h.app.status = StatusLine{"earlier", true, std::nullopt};
  h.tap(ImGuiKey_Enter);
  // Stays open, busy, while the job runs.
  EXPECT_TRUE(h.app.storage.storage_dialog_open);
  EXPECT_FALSE(h.app.status.has_value());
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::SaveStorageSettings));
  h.frame();
  EXPECT_TRUE(h.shows("Working\u2026"));
  EXPECT_FALSE(h.find("keep-copies")->enabled);
  EXPECT_FALSE(h.find("Save changes")->enabled);
  h.finish_job();
  EXPECT_EQ(h.app.status->message, "Storage settings saved.");
  EXPECT_FALSE(h.app.storage.storage_dialog_open);
  EXPECT_FALSE(h.app.storage_report.has_value());
  const RetentionPolicy saved = world.load(song).config.retention_policy;
  EXPECT_FALSE(saved.store_blobs);
  EXPECT_EQ(saved.purge_blobs_older_than_days, 30u);
  EXPECT_EQ(saved.always_keep_latest_versions, 7u);
  EXPECT_EQ(saved.storage_milestones_gb, (std::vector<std::uint64_t>{5, 15}));
  EXPECT_EQ(saved.last_notified_milestone_gb, 5u);

  // Text that is no number saves no limit, without a word; the next report
  // shows the fields empty.
  open_with_report();
  EXPECT_EQ(h.find("purge-days")->text, "30");
  h.app.storage.storage_purge_days_text = "3.5";
  h.app.storage.storage_keep_latest_text = "-5";
  h.frame();
  h.click("Save changes");
  h.finish_job();
  open_with_report();
  EXPECT_EQ(h.find("purge-days")->text, "");
  EXPECT_EQ(h.find("keep-latest")->text, "");
}

TEST_F(StorageDialogs, ReviewThenRemoveTheEligibleCopies) {
  set_policy(0, 1);
  open_with_report();
  const std::uint64_t older = versions[0].size() + versions[1].size();
  const std::string review = fmt::format("Review 2 eligible copies ({} B)\u2026", older);
  ASSERT_NE(h.find("review-copies"), nullptr);
  EXPECT_EQ(h.find("review-copies")->text, review);
  h.click("review-copies");
  ASSERT_TRUE(h.app.trim_copies.trim_copies_open);
  h.frames(2);
  EXPECT_TRUE(h.shows("Remove 2 saved file copies?"));
  EXPECT_EQ(h.text("FREES UP SPACE")->face, FontFace::ExtraBold);
  EXPECT_EQ(h.text("FREES UP SPACE")->color, h.app.palette.warn);
  EXPECT_TRUE(h.shows(fmt::format("Song.rpp \u2014 {} B", versions[0].size())));
  EXPECT_TRUE(h.shows(fmt::format("Song.rpp \u2014 {} B", versions[1].size())));
  EXPECT_TRUE(h.shows(fmt::format(
      "This deletes {} B of saved file copies from this computer. The signed history proving "
      "they existed, with these exact fingerprints, at these exact signed moments, is untouched "
      "and stays fully verifiable \u2014 this only affects what's available to hand someone "
      "directly.",
      older)));

  // Enter never removes copies; Escape closes only the dialog on top.
  h.tap(ImGuiKey_Enter);
  EXPECT_TRUE(h.app.trim_copies.trim_copies_open);
  EXPECT_FALSE(h.app.job_slot.holds_job());
  h.tap(ImGuiKey_Escape);
  EXPECT_FALSE(h.app.trim_copies.trim_copies_open);
  EXPECT_TRUE(h.app.storage.storage_dialog_open);
  EXPECT_TRUE(h.app.storage_report.has_value());

  h.click("review-copies");
  h.frames(2);
  h.click("Remove these copies");
  EXPECT_FALSE(h.app.trim_copies.trim_copies_open);  // at once
  EXPECT_TRUE(h.app.storage.storage_dialog_open);
  EXPECT_EQ(h.app.job_kind, job_kind_byte(JobKind::RemoveCopies));
  h.frame();
  EXPECT_TRUE(h.shows("Working\u2026"));
  h.finish_job();
  EXPECT_EQ(h.app.status->message, fmt::format("Removed {} B.", older));
  EXPECT_FALSE(h.app.storage.storage_dialog_open);
  EXPECT_FALSE(has_copy(versions[0]));
  EXPECT_FALSE(has_copy(versions[1]));
  EXPECT_TRUE(has_copy(versions[2]));
}

TEST_F(StorageDialogs, CountsSizesAndRowsOfTheReview) {
  StorageReport report;
  report.retention_policy.purge_blobs_older_than_days = 1;
  report.stored_bytes = 1536;
  StoredCopy copy;
  copy.sha256_hash = std::string(64, 'a');
  copy.byte_size = 2048;
  copy.sources = {{"2025-01-01T00:00:00+00:00", "Mix.wav"},
                  {"2025-01-02T00:00:00+00:00", "Mix.wav"}};
  report.removable_copies = {copy};
  h.app.storage_report = report;
  h.app.storage.storage_dialog_open = true;
  h.frames(3);
  EXPECT_TRUE(h.shows("Currently stored: 1.5 KB"));
  EXPECT_EQ(h.find("review-copies")->text, "Review 1 eligible copy (2.0 KB)\u2026");
  // Editing the fields changes neither the count nor the stored size.
  h.app.storage.storage_purge_days_text = "";
  h.frame();
  EXPECT_EQ(h.find("review-copies")->text, "Review 1 eligible copy (2.0 KB)\u2026");
  h.click("review-copies");
  h.frames(2);
  EXPECT_TRUE(h.shows("Remove 1 saved file copy?"));
  EXPECT_TRUE(h.shows("Mix.wav, Mix.wav \u2014 2.0 KB"));

  // While a job runs the trim dialog offers only "Cancel", which closes it
  // alone.
  h.hold_slot();
  h.frame();
  EXPECT_EQ(h.find("Remove these copies"), nullptr);
  EXPECT_TRUE(h.shows("Working\u2026"));
  h.click("Cancel");
  EXPECT_FALSE(h.app.trim_copies.trim_copies_open);
  EXPECT_TRUE(h.app.storage.storage_dialog_open);
  h.release_slot();

  // Without a report the trim dialog closes itself; closing the storage
  // dialog discards the report.
  h.app.trim_copies.trim_copies_open = true;
  h.frames(2);
  h.app.storage_report.reset();
  h.frame();
  EXPECT_FALSE(h.app.trim_copies.trim_copies_open);
  h.app.storage_report = report;
  h.frames(2);
  h.tap(ImGuiKey_Escape);
  EXPECT_FALSE(h.app.storage.storage_dialog_open);
  EXPECT_FALSE(h.app.storage_report.has_value());
  report.removable_copies.push_back(copy);
  report.removable_copies.push_back(copy);
  h.app.storage_report = report;
  h.app.storage.storage_dialog_open = true;
  h.frames(3);
  EXPECT_EQ(h.find("review-copies")->text, "Review 3 eligible copies (6.0 KB)\u2026");
}

TEST_F(StorageDialogs, ALongListBuildsOnlyTheRowsInView) {
  StorageReport report;
  report.retention_policy.purge_blobs_older_than_days = 1;
  for (int i = 0; i < 2000; ++i) {
    StoredCopy copy;
    copy.sha256_hash = sha256_hex(std::to_string(i));
    copy.byte_size = 1024;
    copy.sources = {{"2025-01-01T00:00:00+00:00", fmt::format("take-{:04}.wav", i)}};
    report.removable_copies.push_back(copy);
  }
  h.app.storage_report = report;
  h.app.storage.storage_dialog_open = true;
  h.app.trim_copies.trim_copies_open = true;
  h.frames(3);
  EXPECT_TRUE(h.shows("Remove 2000 saved file copies?"));
  auto row_labels = [&] {
    std::vector<std::string> out;
    for (const ItemRecord& r : h.ui.log.items) {
      if (r.text.rfind("take-", 0) == 0) out.push_back(r.text);
    }
    return out;
  };
  std::vector<std::string> rows = row_labels();
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 20u);
  EXPECT_EQ(rows.front(), "take-0000.wav \u2014 1.0 KB");
  // Scrolled to the end, the last rows show.
  const ItemRecord* first = h.text(rows.front());
  h.ui.mouse_to(first->min.x + 5, first->min.y + 5);
  for (int i = 0; i < 40; ++i) {
    ImGui::GetIO().MouseWheel = -100;
    h.frame();
  }
  h.frame();
  rows = row_labels();
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 20u);
  EXPECT_EQ(rows.back(), "take-1999.wav \u2014 1.0 KB");
}

}  // namespace
}  // namespace kestrove::gui
