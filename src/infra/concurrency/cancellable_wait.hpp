#pragma once
// Waiting that races a condition, a stop token and a deadline. Every wait in the
// program that can last long goes through these helpers, so a stop request or a
// time-out always ends it promptly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>

namespace ostrel::infra {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

// A deadline that never comes.
inline constexpr Deadline no_deadline = Deadline::max();

// now + timeout, saturating at no_deadline instead of overflowing.
Deadline deadline_after(std::chrono::nanoseconds timeout);

// Why a wait ended without its condition.
enum class WaitFailure { timed_out, cancelled };

// "timed out" or "cancelled".
std::string_view to_string(WaitFailure failure);

// How a condition wait ended. A condition that holds wins over a stop request or
// an expired deadline seen at the same time.
enum class WaitResult { ready, timed_out, cancelled };

// Waits on `cv` (with `lock` held) until `ready()` holds, `token` is stopped or
// `deadline` passes. The stop request wakes the wait at once; the notifier must
// change the condition under the same mutex and call cv.notify_*.
template <class Lock, class Predicate>
WaitResult wait_until(std::condition_variable_any& cv, Lock& lock, std::stop_token token,
                      Deadline deadline, Predicate ready) {
  bool holds = deadline == no_deadline ? cv.wait(lock, token, ready)
                                       : cv.wait_until(lock, token, deadline, ready);
  if (holds) return WaitResult::ready;
  return token.stop_requested() ? WaitResult::cancelled : WaitResult::timed_out;
}

template <class Lock, class Predicate>
WaitResult wait_for(std::condition_variable_any& cv, Lock& lock, std::stop_token token,
                    std::chrono::nanoseconds timeout, Predicate ready) {
  return wait_until(cv, lock, std::move(token), deadline_after(timeout), std::move(ready));
}

// Sleeps for `duration` unless `token` is stopped first. Returns false when the
// sleep was cut short by a stop request (or the token was already stopped).
bool sleep_for(std::chrono::nanoseconds duration, std::stop_token token);

// A stop token for a call, or a few calls in a row, that must end within a
// time limit: it fires when the limit has passed or when an outer token (the
// caller's own stop, the application's shutdown) stops, whichever comes first.
class CallLimit {
 public:
  CallLimit(std::chrono::milliseconds limit, std::stop_token outer);
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

  std::stop_token token() const { return stop_.get_token(); }
  // True when the limit passed before the call ended.
  bool timed_out() const { return timed_out_.load(); }

 private:
  std::stop_source stop_;
  std::atomic<bool> timed_out_{false};
  std::stop_callback<std::function<void()>> on_outer_stop_;
  std::jthread timer_;  // last: stopped and joined first
};

}  // namespace ostrel::infra
