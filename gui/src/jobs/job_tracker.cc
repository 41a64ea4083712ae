#include "jobs/job_tracker.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrove::gui {

namespace {

struct Tracker {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};

Tracker& tracker() {
  static Tracker* t = new Tracker;  // outlives static destruction: workers may still finish
  return *t;
}

}  // namespace

bool spawn_job(std::function<void()> body) {
  Tracker& t = tracker();
  {
    std::lock_guard lock(t.mutex);
    ++t.running;
  }
  // A thread that can't be started is a job that never ran: take it off the
  // count again so the loop and the close wait don't wait for it.
  const auto finished = [] {
    Tracker& tr = tracker();
    std::lock_guard lock(tr.mutex);
    if (--tr.running == 0) tr.idle.notify_all();
  };
  try {
    std::thread([body = std::move(body), finished]() mutable {
      try {
        body();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "WARNING: a background job failed: %s\n", e.what());
      } catch (...) {
        std::fputs("WARNING: a background job failed\n", stderr);
      }
      finished();
    }).detach();
  } catch (const std::system_error&) {
    finished();
    return false;
  }
  return true;
}

int running_jobs() {
  Tracker& t = tracker();
  std::lock_guard lock(t.mutex);
  return t.running;
}

bool wait_for_jobs(std::chrono::milliseconds timeout) {
  Tracker& t = tracker();
  std::unique_lock lock(t.mutex);
  return t.idle.wait_for(lock, timeout, [&t] { return t.running == 0; });
}

}  // namespace kestrove::gui
