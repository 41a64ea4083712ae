// Accepting where a cut-short ledger now ends: the job records the ledger's
// own end as the head manifest.json names, and nothing else.

#include "jobs/ledger_end_job.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/chain_verify.h"
#include "session_world.h"
#include "take_world.h"

namespace kestrove::gui {
namespace {

using testing::file_text;
using testing::put_file;
using testing::SessionWorld;

TEST(AcceptLedgerEndJob, RecordsTheLedgersEndAsTheHead) {
  SessionWorld world;
  const auto folder = world.session("Song");
  world.takes(folder, 3);
  const ProjectState full = world.load(folder);
  const std::string text = file_text(full.paths.ledger_file);
  // The text ends in a newline, so the search starts one character before it and finds the newline
  // that closes the entry before last; adding 1 keeps that newline. With "a\nb\nc\n" (6
  // characters) the search from 4 finds 3, which leaves "a\nb\n".
  const std::string two = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  put_file(full.paths.ledger_file, two);

  JobResult r = jobtest::run_job(run_accept_ledger_end_job, folder);
  const auto& accepted = jobtest::success<JobResult::LedgerEndAccepted>(r);
  ASSERT_TRUE(accepted.ok());
  ASSERT_TRUE(accepted.value().has_value());
  // The manifest still counts three takes while the ledger holds two, and the result carries both
  // numbers from before the head was moved.
  EXPECT_EQ(accepted.value()->recorded_sequence, 3u);
  EXPECT_EQ(accepted.value()->ledger_entries, 2u);
  EXPECT_EQ(file_text(full.paths.ledger_file), two);
  const ProjectState after = world.load(folder);
  EXPECT_EQ(after.manifest.current_sequence, 2u);
  // The hash has to move along with the sequence, or the chain check below would find a head that
  // the last entry doesn't match.
  EXPECT_EQ(after.manifest.current_head_hash, after.ledger.entries.back().entry_hash);
  EXPECT_EQ(after.manifest.contributors, full.manifest.contributors);
  EXPECT_FALSE(verify_chain_and_head(after.manifest, after.ledger.entries).issue);

  // Nothing missing any more: nothing to accept, nothing written.
  const std::string manifest = file_text(full.paths.manifest_file);
  r = jobtest::run_job(run_accept_ledger_end_job, folder);
  // An empty optional inside a successful result means there was nothing to accept, which is
  // different from the job failing.
  EXPECT_FALSE(jobtest::success<JobResult::LedgerEndAccepted>(r).value().has_value());
  EXPECT_EQ(file_text(full.paths.manifest_file), manifest);
}

TEST(AcceptLedgerEndJob, CutsAnUnfinishedLastLineFirst) {
  SessionWorld world;
  const auto folder = world.session("Song");
  world.takes(folder, 3);
  const ProjectState full = world.load(folder);
  const std::string text = file_text(full.paths.ledger_file);
  const std::string two = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  // The fragment has no closing newline, like a write that stopped partway, and follows two whole
  // entries.
  put_file(full.paths.ledger_file, two + "{\"entry_id\":");
  std::ostringstream warnings;
  // Declared after the stream it points to, so it is destroyed first, and it must stay in scope
  // while the job runs for the warning to be captured.
  ScopedJobStreams streams(&warnings, nullptr);
  JobResult r = jobtest::run_job(run_accept_ledger_end_job, folder);
  ASSERT_TRUE(jobtest::success<JobResult::LedgerEndAccepted>(r).value().has_value());
  // Only the fragment goes; both whole entries stay byte for byte.
  EXPECT_EQ(file_text(full.paths.ledger_file), two);
  EXPECT_NE(warnings.str().find("WARNING: "), std::string::npos);
  const ProjectState after = world.load(folder);
  EXPECT_FALSE(verify_chain_and_head(after.manifest, after.ledger.entries).issue);
}

TEST(AcceptLedgerEndJob, AFolderThatIsNoSessionFails) {
  SessionWorld world;
  // The test never creates this folder, so the job has no session to load and must report an
  // error.
  const JobResult r = jobtest::run_job(run_accept_ledger_end_job, world.dir() / "nothing here");
  EXPECT_NE(jobtest::error_text(r).find("is not a kestrove project"), std::string::npos)
      << jobtest::error_text(r);
}

}  // namespace
}  // namespace kestrove::gui
