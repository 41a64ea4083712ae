#pragma once
// Work the frame hands to worker threads besides the jobs of the job slot:
// loading the open session's state, checking for its signing key and
// computing the overview summary. Each has a channel of its own; the frame
// only ever looks for the answer without waiting, and each worker wakes the
// event loop after it has answered.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/manifest.h"
#include "core/project_state.h"
#include "jobs/channel.h"
#include "jobs/job_tracker.h"
#include "jobs/key_restore_jobs.h"

namespace kestrove::gui {

// Wakes the event loop so that a frame is drawn soon; null (nothing) by
// default. Called by the workers here after they have answered.
void set_frame_wakeup(void (*wake)());
void wake_frame();

// One value computed on a worker thread. Starting again drops the value of
// the computation before it, which is never seen.
template <class T>
class BackgroundTask {
 public:
  // Runs `compute` on a worker thread. When no worker can be started, or the
  // computation stops with an exception, `fallback` gives the value instead.
  void start(std::function<T()> compute, std::function<T()> fallback) {
    auto [tx, rx] = Channel<T>::make();
    receiver_.emplace(std::move(rx));
    const bool started = spawn_job([tx = std::move(tx), compute, fallback]() mutable {
      std::optional<T> value;
      try {
        value.emplace(compute());
      } catch (...) {
        value.emplace(fallback());
      }
      tx.send(std::move(*value));
      wake_frame();
    });
    if (!started) ready_.emplace(fallback());
  }

  bool running() const { return receiver_.has_value() || ready_.has_value(); }

  // The value once it has arrived; the task is idle again afterwards.
  std::optional<T> try_take() {
    if (ready_) {
      std::optional<T> value = std::move(ready_);
      cancel();
      return value;
    }
    if (!receiver_) return std::nullopt;
    std::optional<T> value = receiver_->try_receive();
    if (value) cancel();
    return value;
  }

  // Forgets the computation; its worker runs on and its value is dropped.
  void cancel() {
    receiver_.reset();
    ready_.reset();
  }

 private:
  std::optional<typename Channel<T>::Receiver> receiver_;
  std::optional<T> ready_;
};

// A session's state as loaded for the session page.
struct SessionNotLoaded {};
struct SessionLoadFailed {
  std::string message;  // the load error with its whole context chain
};
using SessionState = std::variant<SessionNotLoaded, ProjectState, SessionLoadFailed>;

// load_project_state(folder) as a SessionState: loaded or failed.
SessionState load_session_state(const std::string& folder);

// Loads one session's state on a worker thread.
class SessionLoader {
 public:
  // Starts loading `folder`, dropping a load in flight.
  void start(const std::string& folder);
  // The folder being loaded, while a load is in flight.
  const std::optional<std::string>& loading() const { return folder_; }
  // The loaded (or failed) state once it has arrived; idle afterwards.
  std::optional<SessionState> try_take();
  void cancel();

 private:
  std::optional<std::string> folder_;
  BackgroundTask<SessionState> task_;
};

// Starts run_key_check_job for the manifest on a worker thread and returns
// the receiving end of its one answer.
KeyCheckChannel::Receiver spawn_key_check_job(WorkManifest manifest);

}  // namespace kestrove::gui
