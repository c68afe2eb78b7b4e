/*
 * Runs the tick on one thread that sleeps until the next deadline, a notify or a stop. The mutex
 * guards the notified and finished flags but is not held during a tick, so a tick may call
 * notify().
 */
#include "infra/concurrency/interval.hpp"

namespace ostrel::infra {

Interval::Interval(std::chrono::milliseconds first_delay, std::chrono::milliseconds period, Tick tick)
    : first_delay_(first_delay),
      period_(period),
      tick_(std::move(tick)),
      thread_([this](std::stop_token token) { run(token); }) {}

Interval::~Interval() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void Interval::notify() {
  {
    std::lock_guard lock(mutex_);
    notified_ = true;
  }
  cv_.notify_all();
}

void Interval::request_stop() { thread_.request_stop(); }

bool Interval::wait_finished(Deadline deadline) {
  std::unique_lock lock(mutex_);
  return wait_until(cv_, lock, std::stop_token{}, deadline, [&] { return finished_; }) ==
         WaitResult::ready;
}

void Interval::run(std::stop_token token) {
  auto next = deadline_after(first_delay_);
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (wait_until(cv_, lock, token, next, [&] { return notified_; }) == WaitResult::cancelled) break;
      // Cleared before the tick, so a notify that arrives during it stays set and ends the next
      // wait at once.
      notified_ = false;
    }
    tick_(token);
    if (token.stop_requested()) break;
    next = deadline_after(period_);
  }
  {
    // Reached on both ways out of the loop, so wait_finished() is always released.
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
}

}  // namespace ostrel::infra
