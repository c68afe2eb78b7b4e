#pragma once
// A timed mutex that knows which thread holds it. The crash hook uses it to
// give up at once when its own thread holds the lock (it would never be
// released) and to wait only briefly when another thread does.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace ostrel::telemetry {

class OwnedMutex {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
  }

  bool try_lock() {
    if (held_by_this_thread() || !mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id());
    return true;
  }

  template <class Rep, class Period>
  bool try_lock_for(std::chrono::duration<Rep, Period> timeout) {
    if (held_by_this_thread() || !mutex_.try_lock_for(timeout)) return false;
    owner_.store(std::this_thread::get_id());
    return true;
  }

  void unlock() {
    owner_.store(std::thread::id{});
    mutex_.unlock();
  }

  bool held_by_this_thread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  std::timed_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace ostrel::telemetry
