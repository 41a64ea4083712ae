/*
 * Checks how background jobs hand their results to a frame loop that polls for them. A job gets a
 * sender and its own inputs, and the JobSlot holding the receiving end gives out the result
 * through try_receive, which returns empty while the job is still running. Starting a second job
 * in a busy slot sets the first aside: its failure then comes out of take_replaced_failures, while
 * its success is dropped. Where two jobs overlap, a promise holds the first one back, so the order
 * in which they finish is fixed and not left to thread timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/secret.h"
#include "jobs/job_protocol.h"

namespace kestrove::gui {
namespace {

using namespace std::chrono_literals;

// Polls the slot like the frame does, for at most `limit`.
std::optional<JobResult> wait_for_result(JobSlot& slot, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = slot.try_receive()) return r;
    std::this_thread::sleep_for(1ms);
  }
  // A timeout is recorded without ending the test, so callers must check the returned optional
  // before reading it.
  ADD_FAILURE() << "no job result within " << limit.count() << " ms";
  return std::nullopt;
}

// Gathers failures over repeated calls, since each call hands over just those that have arrived so
// far. It stops once `count` is reached, so a failure that arrives later goes unseen, but a last
// batch that overshoots still fails the size check.
std::vector<JobResult> wait_for_replaced_failures(JobSlot& slot, size_t count) {
  std::vector<JobResult> all;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (all.size() < count && std::chrono::steady_clock::now() < end) {
    for (auto& r : slot.take_replaced_failures()) all.push_back(std::move(r));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(all.size(), count) << "replaced failures seen within 60 s";
  return all;
}

TEST(JobResult, EveryVariantCarriesAnErrorOfItsOwnKindInOrder) {
  // Ties the numeric value of each kind to the index of its variant alternative. Adding or
  // reordering one without the other fails here.
  for (std::size_t i = 0; i < kJobResultVariants; ++i) {
    const auto kind = static_cast<JobResultKind>(i);
    const JobResult r = job_failure(kind, JobError::message("boom"));
    EXPECT_EQ(r.kind(), kind);
    EXPECT_EQ(r.value.index(), i);
    if (kind == JobResultKind::AllVerified) {
      // No error case: the summary says the sweep did not happen.
      EXPECT_EQ(r.error(), nullptr);
      const auto& s = r.get_if<JobResult::AllVerified>()->summary;
      EXPECT_FALSE(s.full_sweep);
      ASSERT_EQ(s.failures.size(), 1u);
      EXPECT_EQ(s.failures[0].second, "boom");
    } else {
      ASSERT_NE(r.error(), nullptr) << i;
      EXPECT_EQ(error_full_form(*r.error()), "boom");
    }
  }
  // The order of the alternatives is the order of the message's variants.
  EXPECT_TRUE(
      (std::is_same_v<std::variant_alternative_t<0, JobResult::Value>, JobResult::Checkpointed>));
  EXPECT_TRUE(
      (std::is_same_v<std::variant_alternative_t<9, JobResult::Value>, JobResult::ProjectCreated>));
  EXPECT_TRUE(
      (std::is_same_v<std::variant_alternative_t<18, JobResult::Value>, JobResult::AllVerified>));
  // Pins the byte values themselves, so inserting a job kind in the middle of the enum shows up as
  // a failure.
  EXPECT_EQ(job_kind_byte(JobKind::Verify), 1);
  EXPECT_EQ(job_kind_byte(JobKind::RemoveFromList), 14);
  EXPECT_EQ(job_kind_byte(JobKind::None), 255);
}

TEST(JobError, ShortAndFullForms) {
  const JobError bare = JobError::message("session name can't be blank");
  EXPECT_EQ(error_short_form(bare), "session name can't be blank");
  EXPECT_EQ(error_full_form(bare), "session name can't be blank");

  // Two contexts around one I/O error: the short form gives just the one added last, and the full
  // form joins them all from the outermost inwards with colons.
  JobError two = with_context(CoreError::io("/s/registry.json", IoError::from_errno(ENOENT)),
                              "failed to load /s/registry.json");
  two.context("failed to add this project");
  EXPECT_EQ(error_short_form(two), "failed to add this project");
  const std::string full = error_full_form(two);
  // The I/O error's text is said once, inside the Io message.
  EXPECT_EQ(full,
            "failed to add this project: failed to load /s/registry.json: I/O error at "
            "/s/registry.json: No such file or directory (os error 2)");
  EXPECT_EQ(full.find('\n'), std::string::npos);
}

TEST(JobProtocol, ASecondJobTakesTheSlotAndTheFirstStillFinishesAndReportsItsFailure) {
  // The process id keeps test processes running at the same time from sharing one marker file.
  const std::filesystem::path marker = std::filesystem::temp_directory_path() /
                                       ("job_protocol_test_" + std::to_string(::getpid()) + ".txt");
  // A file left by an earlier run would make the final existence check pass without the job having
  // written anything.
  std::filesystem::remove(marker);
  std::promise<void> release_first;
  // A shared_future can be copied into the job's lambda, which a plain future can't.
  std::shared_future<void> first_may_finish = release_first.get_future().share();

  JobSlot slot;
  // The first job writes a file, then fails; the second succeeds at once.
  start_job(
      slot, JobResultKind::ProjectRenamed,
      [first_may_finish](JobSender tx, std::filesystem::path path) {
        first_may_finish.wait();
        // The temporary stream closes at the end of this statement, before the send, so whoever
        // sees the failure can rely on the file being there.
        std::ofstream(path) << "written";
        tx.send(JobResult::ProjectRenamed{fail(JobError::message("first failed"))});
      },
      marker);
  start_job(
      slot, JobResultKind::ProjectOpened,
      [](JobSender tx, std::string folder) { tx.send(JobResult::ProjectOpened{folder}); },
      std::string("/music/second"));
  EXPECT_EQ(slot.current_kind(), JobResultKind::ProjectOpened);
  EXPECT_EQ(slot.replaced_pending(), 1u);

  auto second = wait_for_result(slot);
  ASSERT_TRUE(second);
  ASSERT_NE(second->get_if<JobResult::ProjectOpened>(), nullptr);
  EXPECT_EQ(second->get_if<JobResult::ProjectOpened>()->result.value(), "/music/second");
  EXPECT_FALSE(slot.holds_job());
  EXPECT_TRUE(slot.take_replaced_failures().empty());  // the first has not reported yet

  // Released only after the second result has been read, so the first job is sure to report from
  // its replaced state.
  release_first.set_value();
  auto failures = wait_for_replaced_failures(slot, 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind(), JobResultKind::ProjectRenamed);
  EXPECT_EQ(error_full_form(*failures[0].error()), "first failed");
  EXPECT_EQ(slot.replaced_pending(), 0u);
  EXPECT_TRUE(std::filesystem::exists(marker));  // its change was made
  std::filesystem::remove(marker);
}

TEST(JobProtocol, AReplacedJobsSuccessIsDroppedSilently) {
  JobSlot slot;
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  start_job(slot, JobResultKind::ProjectUntracked, [go](JobSender tx) {
    go.wait();
    tx.send(JobResult::ProjectUntracked{JobStatus{}});
  });
  start_job(slot, JobResultKind::ProjectUntracked,
            [](JobSender tx) { tx.send(JobResult::ProjectUntracked{JobStatus{}}); });
  // Both jobs have the same kind, but this result must be the second's, as the first is still
  // waiting on `go`.
  ASSERT_TRUE(wait_for_result(slot));
  release.set_value();
  // Without this wait the list could be empty merely because the first job had not finished yet.
  ASSERT_TRUE(wait_for_jobs(5s)) << "jobs did not finish within 5 s";
  EXPECT_TRUE(slot.take_replaced_failures().empty());
  EXPECT_EQ(slot.replaced_pending(), 0u);
}

TEST(JobProtocol, ABodyThatThrowsOrEndsSilentlyStillSendsItsVariant) {
  struct Case {
    const char* name;
    std::function<void(JobSender)> body;
    std::string message;
  };
  const Case cases[] = {
      {"throws", [](JobSender) { throw std::runtime_error("disk on fire"); },
       "the background task stopped: disk on fire"},
      {"throws a non-exception", [](JobSender) { throw 42; }, "the background task stopped"},
      {"returns without sending", [](JobSender) {}, std::string(kNoResultMessage)},
  };
  for (const Case& c : cases) {
    JobSlot slot;
    start_job_body(slot, JobResultKind::ProjectDeleted, c.body);
    auto r = wait_for_result(slot);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->kind(), JobResultKind::ProjectDeleted) << c.name;
    ASSERT_NE(r->error(), nullptr) << c.name;
    EXPECT_EQ(error_full_form(*r->error()), c.message) << c.name;
  }

  // A body that sent before throwing is not sent twice.
  JobSlot slot;
  start_job_body(slot, JobResultKind::ProjectRenamed, [](JobSender tx) {
    tx.send(JobResult::ProjectRenamed{std::string("Demo")});
    throw std::runtime_error("late");
  });
  auto r = wait_for_result(slot);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), nullptr);
  // The throw follows the send, so the job must have ended before an empty slot proves that no
  // second result came.
  ASSERT_TRUE(wait_for_jobs(5s));
  EXPECT_FALSE(slot.try_receive().has_value());
}

TEST(JobProtocol, ASenderDroppedUnsentReadsAsAnError) {
  JobSlot slot;
  {
    // Both senders live until this block closes. While one of them remains, an unsent result reads
    // as still pending, not as an error.
    auto [tx, rx] = make_job_channel();
    slot.hold(JobResultKind::KeyRestored, std::move(rx));
    JobSender copy = tx;  // copies count as senders too
    EXPECT_FALSE(slot.try_receive().has_value());
  }
  // No polling is needed: the senders were destroyed on this thread, so a single call must already
  // yield the error.
  auto r = slot.try_receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind(), JobResultKind::KeyRestored);
  EXPECT_EQ(error_full_form(*r->error()), kNoResultMessage);
  EXPECT_FALSE(slot.holds_job());

  // A result sent just before the last sender went is delivered, not lost.
  auto [tx2, rx2] = make_job_channel();
  slot.hold(JobResultKind::KeyRestored, std::move(rx2));
  tx2.send(JobResult::KeyRestored{true});
  { JobSender gone = std::move(tx2); }
  r = slot.try_receive();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->get_if<JobResult::KeyRestored>()->result.value());
}

TEST(JobProtocol, ASendAfterTheReceiverIsGoneEndsQuietly) {
  std::ostringstream warnings, output;
  ScopedJobStreams streams(&warnings, &output);
  auto [tx, rx] = make_job_channel();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(JobResult::ProjectUntracked{JobStatus{}}));
  // sent() is true although send() returned false: it tells that a send was made, not that the
  // result was received.
  EXPECT_TRUE(tx.sent());
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(output.str(), "");
}

TEST(JobProtocol, InputsAreTheJobsOwnCopiesAndMayBeMoveOnly) {
  JobSlot slot;
  std::string name = "typed";
  start_job(
      slot, JobResultKind::ProjectRenamed,
      [](JobSender tx, std::string copied, SecretBuffer secret) {
        // The secret reports 7, the length of "hunter2", so the expected text is "typed/7".
        tx.send(JobResult::ProjectRenamed{copied + "/" + std::to_string(secret.size())});
      },
      name, SecretBuffer(std::string_view("hunter2")));
  // A job that held a reference to `name` could read this new text instead of "typed".
  name = "changed after the start";
  auto r = wait_for_result(slot);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_if<JobResult::ProjectRenamed>()->result.value(), "typed/7");
}

TEST(JobProtocol, WarningAndOutputLines) {
  std::ostringstream warnings, output;
  ScopedJobStreams streams(&warnings, &output);
  print_warning("failed to delete key: gone");
  // print_warning adds the prefix and the line end itself, while forward_warnings passes on text
  // that already has both.
  forward_warnings("WARNING: from a library\n");
  print_output_line("Moved a -> b");
  EXPECT_EQ(warnings.str(), "WARNING: failed to delete key: gone\nWARNING: from a library\n");
  EXPECT_EQ(output.str(), "Moved a -> b\n");
}

}  // namespace
}  // namespace kestrove::gui
