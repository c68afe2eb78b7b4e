/*
 * Runs a task on a detached thread whose state is shared by the thread, the handles and the
 * registry callbacks, so it lives until the last of them lets go. The finish is announced in
 * steps: the task's captures are released, the finished flag is set, the registration is dropped
 * and the process-wide count falls. wait_finished() watches the flag, and
 * wait_for_background_threads() the count.
 */
#include "infra/concurrency/background_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrel::infra {

namespace {

// Never destroyed: a thread may still leave after static destructors began.
struct RunningCount {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
};

RunningCount& running_count() {
  static auto* count = new RunningCount;
  return *count;
}

void count_change(bool started) {
  RunningCount& count = running_count();
  {
    std::lock_guard lock(count.mutex);
    started ? ++count.running : --count.running;
  }
  count.changed.notify_all();
}

}  // namespace

struct BackgroundThread::State {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
};

std::expected<BackgroundThread, std::string> BackgroundThread::start(std::string name, Task task,
                                                                     WorkerRegistry& registry) {
  auto state = std::make_shared<State>();
  BackgroundThread handle(state);
  auto registration = registry.add(
      std::move(name), [handle] { handle.request_stop(); },
      [handle](Deadline deadline) { return handle.wait_finished(deadline); });
  // Counted before the thread exists, so a waiter cannot miss a thread about to start, and a quick
  // task cannot lower the count before it was raised.
  count_change(true);
  try {
    std::thread([state, task = std::move(task), registration = std::move(registration)]() mutable {
      task(state->stop.get_token());
      task = nullptr;  // its captures go before the task counts as finished
      {
        std::lock_guard lock(state->mutex);
        state->finished = true;
      }
      state->finished_cv.notify_all();
      // After the finish is visible: a shutdown waiting on this entry holds its
      // lock and returns once it sees the finish.
      registration.reset();
      // Comes last, so a wait for the count to reach zero also covers the release of the
      // registration.
      count_change(false);
    }).detach();
  } catch (const std::system_error& error) {
    // No thread was created to lower the count, so it is taken back here.
    count_change(false);
    return std::unexpected(std::string(error.what()));
  }
  return handle;
}

bool wait_for_background_threads(Deadline deadline) {
  RunningCount& count = running_count();
  std::unique_lock lock(count.mutex);
  return count.changed.wait_until(lock, deadline, [&] { return count.running == 0; });
}

void BackgroundThread::request_stop() const { state_->stop.request_stop(); }

bool BackgroundThread::wait_finished(Deadline deadline) const {
  std::unique_lock lock(state_->mutex);
  if (deadline == no_deadline) {
    state_->finished_cv.wait(lock, [&] { return state_->finished; });
    return true;
  }
  return state_->finished_cv.wait_until(lock, deadline, [&] { return state_->finished; });
}

}  // namespace ostrel::infra
