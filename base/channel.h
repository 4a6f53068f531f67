// Message channels between threads. A channel has one receiving end and any
// number of sending ends; each side can tell when the other side is gone, so a
// sender learns that its receiver ended and a receiver can stop waiting.
// The unbounded form never blocks a sender. The bounded form refuses a message
// when full instead of waiting, so that no thread ever waits on a busy worker.
// A receiver that waits in poll() beside sockets attaches a WakeSignal, which
// every message, a nudge and the last sender's going poke.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/wake_signal.h"

namespace veltar {

namespace channel_detail {

template <class T>
struct Core {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> messages;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  bool nudged = false;               // ends the receiver's current or next wait once
  std::shared_ptr<WakeSignal> wake;  // made by the receiver on first use

  // Call after changing the core, outside its mutex, with `wake` as read under it.
  void announce(const std::shared_ptr<WakeSignal>& wake_seen) {
    arrived.notify_all();
    if (wake_seen) wake_seen->poke();
  }
};

// Counts the sending ends, so that the receiver can see when all are gone.
template <class T>
class SenderBase {
 public:
  SenderBase(const SenderBase& other) : core_(other.core_) { attach(); }
  SenderBase& operator=(const SenderBase& other) {
    if (this != &other) {
      detach();
      core_ = other.core_;
      attach();
    }
    return *this;
  }
  SenderBase(SenderBase&& other) noexcept : core_(std::move(other.core_)) {}
  SenderBase& operator=(SenderBase&& other) noexcept {
    if (this != &other) {
      detach();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~SenderBase() { detach(); }

  // Ends the receiver's wait without a message, so that it looks at its flags
  // (a stop or closing flag set just before) at once.
  void nudge() const {
    if (!core_) return;
    std::shared_ptr<WakeSignal> wake;
    {
      std::lock_guard lock(core_->mutex);
      core_->nudged = true;
      wake = core_->wake;
    }
    core_->announce(wake);
  }

  // False once the receiving end is gone.
  bool receiver_alive() const {
    if (!core_) return false;
    std::lock_guard lock(core_->mutex);
    return core_->receiver_alive;
  }

 protected:
  explicit SenderBase(std::shared_ptr<Core<T>> core) : core_(std::move(core)) { attach(); }

  std::shared_ptr<Core<T>> core_;

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    std::shared_ptr<WakeSignal> wake;
    {
      std::lock_guard lock(core_->mutex);
      --core_->senders;
      wake = core_->wake;
    }
    core_->announce(wake);
    core_.reset();
  }
};

}  // namespace channel_detail

enum class TrySendResult { sent, full, closed };

template <class T>
class Receiver;

template <class T>
class UnboundedSender : public channel_detail::SenderBase<T> {
 public:
  // Queues the message; false (and the message dropped) when the receiver is gone.
  bool send(T message) const {
    if (!this->core_) return false;
    std::shared_ptr<WakeSignal> wake;
    {
      std::lock_guard lock(this->core_->mutex);
      if (!this->core_->receiver_alive) return false;
      this->core_->messages.push_back(std::move(message));
      wake = this->core_->wake;
    }
    this->core_->announce(wake);
    return true;
  }

 private:
  explicit UnboundedSender(std::shared_ptr<channel_detail::Core<T>> core)
      : channel_detail::SenderBase<T>(std::move(core)) {}
  template <class U>
  friend std::pair<UnboundedSender<U>, Receiver<U>> make_unbounded_channel();
};

template <class T>
class BoundedSender : public channel_detail::SenderBase<T> {
 public:
  // Queues the message unless the channel is full or the receiver is gone;
  // never waits. A refused message is dropped.
  TrySendResult try_send(T message) const {
    if (!this->core_) return TrySendResult::closed;
    std::shared_ptr<WakeSignal> wake;
    {
      std::lock_guard lock(this->core_->mutex);
      if (!this->core_->receiver_alive) return TrySendResult::closed;
      if (this->core_->messages.size() >= this->core_->capacity) return TrySendResult::full;
      this->core_->messages.push_back(std::move(message));
      wake = this->core_->wake;
    }
    this->core_->announce(wake);
    return TrySendResult::sent;
  }

 private:
  explicit BoundedSender(std::shared_ptr<channel_detail::Core<T>> core)
      : channel_detail::SenderBase<T>(std::move(core)) {}
  template <class U>
  friend std::pair<BoundedSender<U>, Receiver<U>> make_bounded_channel(std::size_t capacity);
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The oldest message, or nothing when none is waiting.
  std::optional<T> try_receive() {
    std::lock_guard lock(core_->mutex);
    return take();
  }

  // Waits up to the time limit for a message; nothing when none came, when a
  // sender nudged, or when every sender is gone and the channel is empty.
  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(core_->mutex);
    core_->arrived.wait_for(lock, limit,
                            [&] { return !core_->messages.empty() || core_->senders == 0 || core_->nudged; });
    core_->nudged = false;
    return take();
  }

  // From now on every message, nudge and the last sender's going poke `wake`,
  // which several receivers may share. A message already waiting pokes it at once.
  void attach_wake_signal(std::shared_ptr<WakeSignal> wake) {
    bool waiting = false;
    {
      std::lock_guard lock(core_->mutex);
      core_->wake = wake;
      waiting = !core_->messages.empty() || core_->nudged || core_->senders == 0;
    }
    if (waiting && wake) wake->poke();
  }

  // True while a message waits to be received.
  bool has_waiting() const {
    std::lock_guard lock(core_->mutex);
    return !core_->messages.empty();
  }

  // True once every sending end is gone; messages may still be waiting.
  bool senders_gone() const {
    std::lock_guard lock(core_->mutex);
    return core_->senders == 0;
  }

 private:
  explicit Receiver(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {}

  std::optional<T> take() {
    if (core_->messages.empty()) return std::nullopt;
    std::optional<T> message(std::move(core_->messages.front()));
    core_->messages.pop_front();
    return message;
  }

  // Messages nobody will read are released at once, not when the last sender goes.
  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->messages);
    }
    core_.reset();
  }

  std::shared_ptr<channel_detail::Core<T>> core_;

  template <class U>
  friend std::pair<UnboundedSender<U>, Receiver<U>> make_unbounded_channel();
  template <class U>
  friend std::pair<BoundedSender<U>, Receiver<U>> make_bounded_channel(std::size_t capacity);
};

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> make_unbounded_channel() {
  auto core = std::make_shared<channel_detail::Core<T>>();
  return {UnboundedSender<T>(core), Receiver<T>(core)};
}

// capacity must be at least 1.
template <class T>
std::pair<BoundedSender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
  auto core = std::make_shared<channel_detail::Core<T>>();
  core->capacity = capacity;
  return {BoundedSender<T>(core), Receiver<T>(core)};
}

}  // namespace veltar
