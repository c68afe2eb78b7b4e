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
  return main_thread_ == std::this_thread::get_id();
}

void MainExecutor::run() {
  bind_to_current_thread();
  for (;;) {
    Call call;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (stopped_) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    call();
  }
}

void MainExecutor::run_pending() {
  std::deque<Call> calls;
  {
    std::lock_guard lock(mutex_);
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
