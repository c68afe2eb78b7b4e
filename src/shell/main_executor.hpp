#pragma once
// The serial "main" executor: one thread runs posted calls one at a time in
// post order. A call posted from that thread itself runs inline at once (the
// start-up code relies on that). Headless mode runs it on the process's main
// thread with run(); with a window, the window's event loop drains the same
// queue with run_pending() whenever the wake-up call tells it to.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::shell {

class MainExecutor {
 public:
  using Call = std::function<void()>;

  void post(Call call);

  // Called after each call queued from another thread, so an outer event loop
  // knows to run_pending(). Set before any other thread posts.
  void set_wakeup(std::function<void()> wakeup);

  // Runs posted calls on this thread until stop(); this thread becomes "main".
  void run();
  // Runs what is queued now without blocking; for an outer event loop.
  void run_pending();
  void stop();

  // Makes the calling thread "main" without running the loop (for an outer loop).
  void bind_to_current_thread();
  bool is_main_thread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Call> queue_;
  std::function<void()> wakeup_;
  std::thread::id main_thread_;
  bool stopped_ = false;
};

}  // namespace ostrel::shell
