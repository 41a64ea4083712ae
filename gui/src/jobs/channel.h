#pragma once
// A one-way channel between threads: any number of senders, one receiver,
// values in order. The GUI thread only ever tries to receive without waiting.
// Dropping the receiver makes later sends fail quietly; a worker whose result
// nobody awaits any more still finishes its work. The receiver can also tell
// when every sender is gone, so a worker that ended without sending is seen
// as such instead of being awaited forever.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrove::gui {

template <class T>
class Channel {
 public:
  struct State {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
    std::size_t senders = 0;  // live Sender objects
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) {
      if (this != &other) {
        detach();
        state_ = other.state_;
        attach();
      }
      return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        detach();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { detach(); }

    // False when the receiving end is gone; the value is dropped then.
    bool send(T value) const {
      if (!state_) return false;
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      return true;
    }

   private:
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void detach() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        disconnect();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { disconnect(); }

    std::optional<T> try_receive() {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }

    // True when nothing waits in the channel and no sender is left, so
    // nothing will ever arrive.
    bool disconnected() const {
      std::lock_guard lock(state_->mutex);
      return state_->queue.empty() && state_->senders == 0;
    }

   private:
    void disconnect() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace kestrove::gui
