/*
 * Checks how a verification report is worded, how it is saved in a project's config and how a
 * sweep over many sessions adds up. The wording tests feed hand-built reports to the text
 * functions. The job tests build sessions in a JobWorld, damage a ledger on disk, run a job once
 * and expect its result, its wording and the saved config to agree. Indexes are zero-based in
 * reports and in "entry #" texts, while "save #" adds one, so index 2 reads as entry #2 and as
 * save #3.
 */
#include "jobs/verification_jobs.h"

#include <gtest/gtest.h>

#include "core/project_config.h"
#include "core/store_file.h"
#include "core/time.h"
#include "core/utf8.h"
#include "job_test_util.h"

namespace kestrove::gui {
namespace {

using namespace testing;

// The index also goes into the entry id, and the two hashes are filled with different letters, so
// they cannot be mistaken for a match.
ChainIssue hash_mismatch_at(std::uint64_t index) {
  ChainIssue issue;
  issue.kind = ChainIssue::Kind::EntryHashMismatch;
  issue.index = index;
  issue.entry_id = "e-" + std::to_string(index);
  issue.stored = std::string(64, 'a');
  issue.recomputed = std::string(64, 'b');
  return issue;
}

// Loads the folder again, so a test compares what was saved and not a copy still in memory. The
// load has to succeed.
ProjectConfig config_on_disk(const fs::path& folder) {
  return load_project_state(folder).value().config;
}

// Changes the note of one ledger line, so that its entry hash no longer fits.
void tamper_with_take(const fs::path& store_dir, int take) {
  const fs::path ledger = store_dir / "ledger.jsonl";
  std::string text = read_text(ledger);
  // The quotes are part of the search: without them, take 1 would also match the start of "take
  // 10".
  const std::string note = "\"take " + std::to_string(take) + "\"";
  const auto at = text.find(note);
  // A failed ASSERT leaves this helper only, not the test that called it. It also requires the
  // helper to return void.
  ASSERT_NE(at, std::string::npos);
  // The line stays valid JSON and keeps its old hash, so verification fails on the hash and not on
  // parsing.
  text.replace(at, note.size(), "\"take X\"");
  write_text(ledger, text);
}

TEST(VerifyReportTexts, SummaryAndDetail) {
  struct Case {
    const char* name;
    VerifyReport report;
    std::string summary;
    std::string detail;
  };
  VerifyReport empty;
  VerifyReport good;
  good.verified_count = 5;
  good.head_hash = std::string(64, 'f');
  // A clock regression and recovery breaks are notes: they are listed before the verdict, and the
  // report still counts as good because it has no issue.
  good.first_timestamp_regression = 4;
  good.identity_recovery_indexes = {1, 3};
  VerifyReport broken;
  broken.verified_count = 2;
  broken.issue = hash_mismatch_at(2);
  // Both expected texts are built from this string, so they follow its wording. Only its beginning
  // is fixed, by the last check of the test.
  const std::string issue_text = fmt_chain_issue(*broken.issue);

  const Case cases[] = {
      {"empty ledger", empty, "History looks good \u2014 0 save(s) verified.",
       "Chain verified: 0 entries, head (empty chain)"},
      {"notes before the verdict", good, "History looks good \u2014 5 save(s) verified.",
       "NOTE: entry #4's timestamp isn't later than the entry before it (device clock "
       "adjustment?).\n"
       "NOTE: entry #1 is a documented identity-recovery break.\n"
       "NOTE: entry #3 is a documented identity-recovery break.\n"
       "Chain verified: 5 entries, head " +
           std::string(64, 'f')},
      {"a problem", broken, "Problem found at save #3: " + issue_text,
       "Verification FAILED after 2 entries: " + issue_text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summarize_verify_report(c.report), c.summary) << c.name;
    EXPECT_EQ(describe_verify_report(c.report), c.detail) << c.name;
  }
  // Searching backwards from position 0 can match only at position 0, so this tests for a prefix.
  EXPECT_EQ(issue_text.rfind("entry #2", 0), 0u);
}

TEST(SessionDisplayName, TitleElseLastComponentElseWholeText) {
  struct Case {
    std::optional<std::string> title;
    std::string path;
    std::string name;
  };
  // Trimming also removes the wide space U+3000, and a title with nothing left falls back to the
  // path. A trailing slash or "." is passed over to reach "Demo", while ".." and "/" give no
  // usable name and are shown whole. The invalid byte FF becomes U+FFFD, which is EF BF BD in
  // UTF-8.
  const Case cases[] = {
      {"  Night Drive \u3000", "/music/nd", "Night Drive"},
      {"   ", "/music/Demo", "Demo"},
      {std::nullopt, "/music/Demo/", "Demo"},
      {std::nullopt, "/music/Demo/.", "Demo"},
      {std::nullopt, "/music/..", "/music/.."},
      {std::nullopt, "/", "/"},
      {std::nullopt, std::string("/music/bad\xff"), "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_display_name(c.title, c.path), c.name) << c.path;
  }
}

TEST(VerifyAllStatus, WordsTheSummary) {
  struct Case {
    VerifyAllSummary summary;
    VerifyAllStatus status;
  };
  VerifyAllSummary mixed;
  // Failed sessions are part of the checked count and unreachable ones are not: 2 checked, both
  // failed, and 1 more unreachable.
  mixed.checked = 2;
  mixed.unreachable = 1;
  mixed.failures = {{"Beta", "Problem found at save #3: x"},
                    {"Gamma", "Problem found at save #1: y"}};
  VerifyAllSummary only_unreachable;
  only_unreachable.checked = 1;
  only_unreachable.unreachable = 2;
  VerifyAllSummary one;
  one.checked = 1;
  // Zero sessions count as success. Unreachable sessions alone turn success off but leave no
  // detail, since detail lists failures only.
  const Case cases[] = {
      {VerifyAllSummary{}, {"Checked 0 sessions \u2014 all verified.", true, std::nullopt}},
      {one, {"Checked 1 session \u2014 all verified.", true, std::nullopt}},
      {mixed,
       {"Checked 2 sessions \u2014 2 failed verification, 1 unreachable.", false,
        "Beta: Problem found at save #3: x\nGamma: Problem found at save #1: y"}},
      {only_unreachable, {"Checked 1 session \u2014 2 unreachable.", false, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(word_verify_all_summary(c.summary), c.status);
}

TEST(RecordVerificationResult, SetsItsFieldsInUtcAndKeepsTheOthersOnDisk) {
  JobWorld world;
  const fs::path folder = world.folder("song");
  world.make_session(folder);
  ProjectState state = load_project_state(folder).value();

  // Another writer adds a build time after this copy was loaded.
  ProjectConfig other = state.config;
  // Only the copy gets the build time, so state.config is now older than the file on disk.
  other.evidence_pack_builds.push_back("2026-01-02T03:04:05+00:00");
  ASSERT_TRUE(write_project_config(state.paths.config_file, other).ok());

  VerifyReport broken;
  broken.verified_count = 4;
  broken.issue = hash_mismatch_at(4);
  // Saving the whole older config here would lose the build time. The verdict has to be merged
  // into what is on disk, and state.config receives the same history.
  record_verification_result(state.config, state.paths.config_file, broken);

  const ProjectConfig after = config_on_disk(folder);
  EXPECT_EQ(after.evidence_pack_builds, other.evidence_pack_builds);
  EXPECT_EQ(after.verification_history, state.config.verification_history);
  EXPECT_EQ(after.verification_history.last_verified_ok, false);
  EXPECT_EQ(after.verification_history.last_verified_detail,
            "Problem found at save #5: " + fmt_chain_issue(*broken.issue));
  const std::string at = after.verification_history.last_verified_at.value();
  EXPECT_TRUE(at.ends_with("+00:00")) << at;
  auto parsed = parse_rfc3339(at);
  ASSERT_TRUE(parsed);
  // The stamp is taken during the call, so it is compared with the present time within a minute.
  EXPECT_LE(std::abs(parsed->instant.seconds - now_timestamp().seconds), 60);

  // A verdict without a problem clears the detail.
  record_verification_result(state.config, state.paths.config_file, VerifyReport{});
  EXPECT_EQ(config_on_disk(folder).verification_history.last_verified_ok, true);
  EXPECT_EQ(config_on_disk(folder).verification_history.last_verified_detail, std::nullopt);

  // An unwritable config.json is dropped silently.
  fs::remove(state.paths.config_file);
  // A directory under the file's name makes the write fail, whatever permissions the test runs
  // with.
  fs::create_directory(state.paths.config_file);
  record_verification_result(state.config, state.paths.config_file, VerifyReport{});
  EXPECT_EQ(world.warnings.str(), "");
}

TEST(VerifyProjectJob, ReportsRecordsAndFailsOnAFolderGone) {
  JobWorld world;
  const fs::path folder = world.folder("song");
  const InitOutcome made = world.make_session(folder, "Song", 5);
  // Take 2 sits at index 2, so entries 0 and 1 still verify and the count stops at 2.
  tamper_with_take(made.store_dir, 2);

  JobResult r = run_once(run_verify_project_job, folder);
  // The report belongs to r, so it is read only before r is assigned again below.
  const VerifyReport& report = as<JobResult::ProjectVerified>(r).result.value();
  EXPECT_EQ(report.verified_count, 2u);
  ASSERT_TRUE(report.issue);
  EXPECT_EQ(summarize_verify_report(report).rfind("Problem found at save #3: entry #2", 0), 0u);
  EXPECT_EQ(describe_verify_report(report).rfind("Verification FAILED after 2 entries: ", 0), 0u);
  const auto history = config_on_disk(folder).verification_history;
  EXPECT_EQ(history.last_verified_ok, false);
  EXPECT_EQ(history.last_verified_detail, summarize_verify_report(report));

  fs::remove_all(folder);
  r = run_once(run_verify_project_job, folder);
  const std::string f = path_text(folder);
  EXPECT_EQ(full_error(r),
            f + " is not a kestrove project (open this folder with New session first)");
}

TEST(VerifyAllJob, ThreeSessionsOneTamperedOneGone) {
  JobWorld world;
  world.make_session(world.folder("Alpha"), "Alpha", 2);
  // Without a title the session is listed under its folder name, which is why the failure below
  // reads "Beta".
  const InitOutcome beta = world.make_session(world.folder("Beta"), std::nullopt, 5);
  const fs::path gone = world.folder("Gamma");
  world.make_session(gone, "Gamma", 1);
  tamper_with_take(beta.store_dir, 2);
  // Gamma is deleted after it was registered, so the sweep still meets it and counts it as
  // unreachable, not as failed.
  fs::remove_all(gone);

  JobResult r = run_once(run_verify_all_job);
  const VerifyAllSummary& summary = as<JobResult::AllVerified>(r).summary;
  EXPECT_EQ(summary.checked, 2u);
  EXPECT_EQ(summary.unreachable, 1u);
  EXPECT_TRUE(summary.full_sweep);
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].first, "Beta");
  const auto beta_history = config_on_disk(world.dir() / "Beta").verification_history;
  // The sweep also records each verdict in the session's own config, in the same words as the
  // summary.
  EXPECT_EQ(summary.failures[0].second, beta_history.last_verified_detail.value());
  EXPECT_EQ(summary.failures[0].second.rfind("Problem found at save #3: entry #2", 0), 0u);
  EXPECT_EQ(config_on_disk(world.dir() / "Alpha").verification_history.last_verified_ok, true);

  const VerifyAllStatus status = word_verify_all_summary(summary);
  EXPECT_EQ(status.message, "Checked 2 sessions \u2014 1 failed verification, 1 unreachable.");
  EXPECT_FALSE(status.success);
  EXPECT_EQ(status.detail, "Beta: " + summary.failures[0].second);
}

TEST(VerifyAllJob, AnUnreadableRegistryIsAFailureNotAnEmptySweep) {
  JobWorld world;
  // No registry at all: a clean sweep of nothing.
  JobResult r = run_once(run_verify_all_job);
  EXPECT_EQ(as<JobResult::AllVerified>(r).summary, VerifyAllSummary{});

  fs::create_directories(world.store());
  write_text(world.registry_file(), "{ not json");
  r = run_once(run_verify_all_job);
  const VerifyAllSummary& summary = as<JobResult::AllVerified>(r).summary;
  EXPECT_FALSE(summary.full_sweep);
  EXPECT_EQ(summary.checked, 0u);
  // A list that cannot be read travels as one failure pair, what failed and why, with full_sweep
  // off to tell it from a failed session.
  ASSERT_EQ(summary.failures.size(), 1u);
  EXPECT_EQ(summary.failures[0].first, "the session list could not be read");
  // Only the start is compared, because the reason after the colon comes from the reader.
  EXPECT_EQ(summary.failures[0].second.rfind(
                "failed to load " + path_text(world.registry_file()) + ": ", 0),
            0u);
  // Worded as what it is: no session was checked, the list itself failed.
  const VerifyAllStatus status = word_verify_all_summary(summary);
  EXPECT_FALSE(status.success);
  EXPECT_EQ(status.message,
            "Couldn't check your sessions \u2014 the session list could not be read.");
  // Here the detail is the bare reason, without the "name: " that a failed session gets.
  EXPECT_EQ(status.detail, summary.failures[0].second);
  // A check that could not finish is worded the same way.
  const VerifyAllStatus stopped =
      word_verify_all_summary(job_failure(JobResultKind::AllVerified, JobError::message("boom"))
                                  .get_if<JobResult::AllVerified>()
                                  ->summary);
  EXPECT_EQ(stopped.message, "Couldn't check your sessions \u2014 the check could not finish.");
  EXPECT_EQ(stopped.detail, "boom");
}

}  // namespace
}  // namespace kestrove::gui
