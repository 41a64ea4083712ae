/*
 * Runs session loading and the key check on worker threads and carries their answers back to the
 * frame. SessionLoader pairs a background task with the folder it is loading, and the two are set
 * and cleared together.
 */
#include "app/background_work.h"

#include <atomic>

namespace kestrove::gui {

namespace {

std::atomic<void (*)()> g_frame_wakeup{nullptr};

}  // namespace

void set_frame_wakeup(void (*wake)()) { g_frame_wakeup.store(wake); }

void wake_frame() {
  // Loads the pointer once, so the one tested is the one called even if another thread stores null
  // in between.
  if (auto wake = g_frame_wakeup.load()) wake();
}

SessionState load_session_state(const std::string& folder) {
  auto loaded = load_project_state(std::filesystem::path(folder));
  if (!loaded.ok()) return SessionLoadFailed{loaded.error().display()};
  return std::move(loaded).value();
}

void SessionLoader::start(const std::string& folder) {
  folder_ = folder;
  task_.start([folder] { return load_session_state(folder); },
              [] { return SessionState(SessionLoadFailed{"couldn't start a background task"}); });
}

std::optional<SessionState> SessionLoader::try_take() {
  std::optional<SessionState> state = task_.try_take();
  // Until the value is taken, loading() keeps naming the folder, which stops ensure_session_state
  // from starting the load again each frame.
  if (state) folder_.reset();
  return state;
}

void SessionLoader::cancel() {
  task_.cancel();
  folder_.reset();
}

KeyCheckChannel::Receiver spawn_key_check_job(WorkManifest manifest) {
  auto [tx, rx] = KeyCheckChannel::make();
  // When no worker starts, the sender goes with the task and the receiver
  // reads as disconnected: the key presence then stays unknown.
  spawn_job([tx = std::move(tx), manifest = std::move(manifest)]() mutable {
    run_key_check_job(std::move(tx), std::move(manifest));
    wake_frame();
  });
  return std::move(rx);
}

}  // namespace kestrove::gui
