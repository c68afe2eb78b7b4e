#include "infra/concurrency/background_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrel::infra {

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
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return handle;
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
