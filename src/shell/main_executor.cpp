/*
 * Runs calls posted from other threads one after another off a queue. run() and run_here_if_idle()
 * both claim busy_ under mutex_, then run their call unlocked, so it may post or stop without
 * deadlock.
 */
#include "shell/main_executor.hpp"

namespace ostrel::shell {

void MainExecutor::post(Call call) {
  if (is_main_thread()) {
    call();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
  }
  cv_.notify_one();
  if (wakeup_) wakeup_();
}

bool MainExecutor::run_here_if_idle(Call& call) {
  {
    std::lock_guard lock(mutex_);
    if (!lending_ || stopped_ || busy_ || !queue_.empty() || main_thread_ == std::this_thread::get_id()) return false;
    busy_ = true;
    stand_in_ = std::this_thread::get_id();
  }
  // The destructor gives busy_ back even when the call throws; left set, it would keep run()
  // waiting until stop().
  struct Finish {
    MainExecutor* executor;
    ~Finish() { executor->finish_call_here(); }
  } finish{this};
  call();
  return true;
}

void MainExecutor::finish_call_here() {
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
    stand_in_ = {};
    queued = !queue_.empty();
  }
  // run() sleeps through a post made while busy_ is set, so that post's notification is spent and
  // needs repeating here.
  if (queued) cv_.notify_one();
}

void MainExecutor::set_wakeup(std::function<void()> wakeup) {
  std::lock_guard lock(mutex_);
  wakeup_ = std::move(wakeup);
}

void MainExecutor::bind_to_current_thread() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
}

bool MainExecutor::is_main_thread() const {
  std::lock_guard lock(mutex_);
  auto self = std::this_thread::get_id();
  return main_thread_ == self || (busy_ && stand_in_ == self);
}

void MainExecutor::run() {
  bind_to_current_thread();
  std::unique_lock lock(mutex_);
  lending_ = true;
  for (;;) {
    cv_.wait(lock, [&] { return stopped_ || (!queue_.empty() && !busy_); });
    // Stopping wins over a filled queue: calls still queued are not run by this loop.
    if (stopped_) break;
    Call call = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    call();
    call = nullptr;  // what the call holds is released outside the lock
    lock.lock();
    busy_ = false;
  }
  lending_ = false;
}

void MainExecutor::run_pending() {
  std::deque<Call> calls;
  {
    std::lock_guard lock(mutex_);
    // Calls queued by other threads after this swap wait for the next round.
    calls.swap(queue_);
  }
  for (auto& call : calls) call();
}

void MainExecutor::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace ostrel::shell
