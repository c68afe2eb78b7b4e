#pragma once
// The serial "main" executor: calls run one at a time in post order. A call
// posted from the executor itself runs inline at once (the start-up code relies
// on that). Headless mode runs it on the process's main thread with run();
// with a window, the window's event loop drains the same queue with
// run_pending() whenever the wake-up call tells it to.
//
// While run() waits with nothing queued, another thread may run a call in its
// place (run_here_if_idle): the call still runs alone and in post order, and
// counts as on the executor meanwhile. A window's event loop never lends
// itself out, since its calls may touch the toolkit, which has one thread.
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

  // Runs `call` on this thread at once when run() is waiting with nothing
  // queued and no call running, and answers true; answers false, leaving
  // `call` untouched, otherwise (the caller then posts it). Saves the hand-off
  // to the executor's thread and back for a short call.
  bool run_here_if_idle(Call& call);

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
  // True on the main thread, and on a thread running a call in its place.
  bool is_main_thread() const;

 private:
  void finish_call_here();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Call> queue_;
  std::function<void()> wakeup_;
  std::thread::id main_thread_;
  bool stopped_ = false;
  bool lending_ = false;   // run() waits for calls and lets others run them
  bool busy_ = false;      // a call is running (on the main thread or in its place)
  std::thread::id stand_in_;  // the thread running a call in the main thread's place
};

}  // namespace ostrel::shell
