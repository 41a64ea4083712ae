#pragma once
// Background jobs run on detached worker threads. The tracker counts the ones
// still running, so that closing the window can give them a bounded time to
// finish writing before the process ends.

#include <chrono>
#include <functional>

namespace kestrove::gui {

// Starts `body` on a detached worker thread. Any exception it throws is
// caught on that thread; the job then simply ends. False when no thread could
// be started: the job did not run.
bool spawn_job(std::function<void()> body);

// Number of jobs started by spawn_job that have not finished.
int running_jobs();

// Waits until no job runs or the timeout passes; true when none runs.
bool wait_for_jobs(std::chrono::milliseconds timeout);

}  // namespace kestrove::gui
