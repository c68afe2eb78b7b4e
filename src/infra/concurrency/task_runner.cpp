/*
 * Keeps one list entry per started thread and a count of live tasks, both guarded by mutex_. A
 * task that ends marks its entry done and lowers the count, but it cannot join its own thread, so
 * a later spawn or the destructor does. For a shutdown, request_stop comes first, so that no new
 * task can raise the count while wait_finished watches it fall to zero.
 */
#include "infra/concurrency/task_runner.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

namespace ostrel::infra {

TaskRunner::TaskRunner(std::string what, std::size_t max_live_tasks)
    : what_(std::move(what)), max_live_tasks_(std::max<std::size_t>(max_live_tasks, 1)) {}

TaskRunner::~TaskRunner() {
  request_stop();
  // No spawn can change the list any more; finishing tasks only mark their entry.
  for (auto& entry : entries_) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

// Call with mutex_ held. Entries not marked done stay, so joining the returned threads never waits
// for a task's own code.
std::list<std::jthread> TaskRunner::take_done_locked() {
  std::list<std::jthread> done;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->done) {
      done.push_back(std::move(it->thread));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

std::expected<std::stop_source, std::string> TaskRunner::spawn(Task task) {
  std::list<std::jthread> finished;  // joined after the lock is released
  std::unique_lock lock(mutex_);
  finished = take_done_locked();
  if (stopping_) return std::unexpected(fmt::format("Cannot start {}: shutting down", what_));
  if (live_ >= max_live_tasks_) {
    return std::unexpected(fmt::format("Too many {} running (limit {})", what_, max_live_tasks_));
  }
  // List iterators survive changes to other entries, so the thread can keep this one to mark its
  // entry later.
  auto entry = entries_.emplace(entries_.end());
  try {
    entry->thread = std::jthread([this, entry, task = std::move(task)](std::stop_token token) {
      try {
        task(token);
      } catch (...) {
      }
      {
        std::lock_guard task_lock(mutex_);
        entry->done = true;
        --live_;
      }
      cv_.notify_all();
    });
  } catch (const std::system_error& error) {
    // No thread was started and live_ was not raised yet, so dropping the entry undoes everything.
    entries_.erase(entry);
    return std::unexpected(fmt::format("Cannot start {}: {}", what_, error.what()));
  }
  ++live_;  // the new thread cannot finish before the lock is released
  return entry->thread.get_stop_source();
}

void TaskRunner::request_stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  // Stop callbacks registered by a task run inside this call with mutex_ held, so they must not
  // call back into the runner.
  for (auto& entry : entries_) entry.thread.request_stop();
}

bool TaskRunner::wait_finished(Deadline deadline) {
  std::unique_lock lock(mutex_);
  return wait_until(cv_, lock, std::stop_token{}, deadline, [&] { return live_ == 0; }) ==
         WaitResult::ready;
}

std::size_t TaskRunner::live_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace ostrel::infra
