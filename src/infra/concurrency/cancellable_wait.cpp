/*
 * Turns time-outs into deadlines and builds on them a sleep that a stop request can cut short and
 * a call limit with its own timer thread.
 */
#include "infra/concurrency/cancellable_wait.hpp"

#include <mutex>

namespace ostrel::infra {

Deadline deadline_after(std::chrono::nanoseconds timeout) {
  auto now = SteadyClock::now();
  if (timeout <= std::chrono::nanoseconds::zero()) return now;
  // Compares by subtraction, since now + timeout could overflow.
  if (timeout >= no_deadline - now) return no_deadline;
  return now + std::chrono::duration_cast<SteadyClock::duration>(timeout);
}

std::string_view to_string(WaitFailure failure) {
  return failure == WaitFailure::timed_out ? "timed out" : "cancelled";
}

bool sleep_for(std::chrono::nanoseconds duration, std::stop_token token) {
  if (token.stop_requested()) return false;
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // The condition never holds, so a spurious wake-up does not end the sleep early.
  return wait_for(cv, lock, token, duration, [] { return false; }) != WaitResult::cancelled;
}

CallLimit::CallLimit(std::chrono::milliseconds limit, std::stop_token outer)
    : on_outer_stop_(std::move(outer), std::function<void()>([this] { stop_.request_stop(); })),
      timer_([this, limit](std::stop_token done) {
        if (!sleep_for(limit, done)) return;
        // Set before the stop, so code woken by this stop already sees timed_out() as true.
        timed_out_.store(true);
        stop_.request_stop();
      }) {}

}  // namespace ostrel::infra
