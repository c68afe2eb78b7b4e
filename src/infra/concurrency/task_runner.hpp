#pragma once
// Runs tasks each on a thread of its own, under a cap on the number of live
// tasks. Meant for work that may wait a long time (on a user, a network, a child
// process), which must never sit on a small fixed pool.
//
// Each task receives a std::stop_token; spawn hands back the task's stop_source
// so the caller can cancel that one task. request_stop() stops every live task
// and refuses new ones (shutdown). A task that throws ends quietly: tasks that
// need to report failures catch inside. The destructor stops and joins every
// task, so a process-wide runner is created with `new` and never destroyed
// (nothing may join threads in static destructors).
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "infra/concurrency/cancellable_wait.hpp"

namespace ostrel::infra {

class TaskRunner {
 public:
  using Task = std::function<void(std::stop_token)>;

  // `what` is a plural noun for messages ("async commands"); `max_live_tasks`
  // is the cap (at least 1).
  TaskRunner(std::string what, std::size_t max_live_tasks);
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts the task, or refuses with "Too many <what> running (limit N)" when
  // the cap is reached and "Cannot start <what>: shutting down" after
  // request_stop().
  std::expected<std::stop_source, std::string> spawn(Task task);

  // Stops every live task and refuses new ones.
  void request_stop();

  // Waits until no task is live; false when the deadline came first.
  bool wait_finished(Deadline deadline);

  std::size_t live_count() const;

 private:
  struct Entry {
    std::jthread thread;
    bool done = false;
  };

  std::list<std::jthread> take_done_locked();

  const std::string what_;
  const std::size_t max_live_tasks_;
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::list<Entry> entries_;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

}  // namespace ostrel::infra
