#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "jobs/channel.h"
#include "jobs/job_tracker.h"

namespace kestrove::gui {
namespace {

TEST(Channel, DeliversInOrderAndDropsAfterTheReceiverGoes) {
  auto [tx, rx] = Channel<std::string>::make();
  EXPECT_FALSE(rx.try_receive().has_value());
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  EXPECT_EQ(rx.try_receive(), "a");
  EXPECT_EQ(rx.try_receive(), "b");
  EXPECT_FALSE(rx.try_receive().has_value());

  // Replacing a receiver (a new job taking the slot) disconnects the old one.
  auto [tx2, rx2] = Channel<std::string>::make();
  rx = std::move(rx2);
  EXPECT_FALSE(tx.send("lost"));
  EXPECT_TRUE(tx2.send("kept"));
  EXPECT_EQ(rx.try_receive(), "kept");
}

TEST(JobTracker, WaitIsBoundedAndSeesJobsFinish) {
  std::atomic<bool> release{false};
  spawn_job([&release] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  spawn_job([] { throw std::runtime_error("boom"); });  // caught on its thread
  EXPECT_GE(running_jobs(), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_jobs(std::chrono::milliseconds(50)));
  // Bounds far above the wait itself: the test runs on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  release = true;
  EXPECT_TRUE(wait_for_jobs(std::chrono::seconds(60))) << "the jobs did not finish within 60 s";
  EXPECT_EQ(running_jobs(), 0);
}

}  // namespace
}  // namespace kestrove::gui
