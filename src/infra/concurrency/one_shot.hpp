#pragma once
// A one-value channel: one side sends once, the other waits for the value with a
// time-out and a stop token (an answer to a question, a reply to a request).
// Share it between the two sides with std::shared_ptr; all members are thread-safe.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "infra/concurrency/cancellable_wait.hpp"

namespace ostrel::infra {

template <class T>
class OneShot {
 public:
  // Stores the value and wakes the receiver. Returns false (and drops `value`)
  // when a value was sent before.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (sent_) return false;
      sent_ = true;
      value_.emplace(std::move(value));
    }
    cv_.notify_all();
    return true;
  }

  // Waits for the value and takes it out. A second receive after a successful
  // one waits for nothing and fails when its time is up.
  std::expected<T, WaitFailure> receive(std::chrono::nanoseconds timeout,
                                        std::stop_token token = {}) {
    std::unique_lock lock(mutex_);
    auto result = wait_for(cv_, lock, std::move(token), timeout, [&] { return value_.has_value(); });
    if (result == WaitResult::cancelled) return std::unexpected(WaitFailure::cancelled);
    if (result == WaitResult::timed_out) return std::unexpected(WaitFailure::timed_out);
    T value = std::move(*value_);
    value_.reset();
    return value;
  }

  // True once send has been called, whether or not the value was received.
  bool has_been_sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::optional<T> value_;
  bool sent_ = false;
};

}  // namespace ostrel::infra
