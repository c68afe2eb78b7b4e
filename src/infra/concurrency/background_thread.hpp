#pragma once
// A thread that runs one task to its end and that nobody joins. From its start
// until the task has returned it is registered with a worker registry
// (background_workers() unless told otherwise), so the time-limited shutdown
// at exit asks it to stop, through the task's stop token, and waits for it
// within its limit. Use it for work that must outlive the code that started it
// (a bounded call given up on, a save that finishes on its own); work owned by
// an object uses an Interval, a TaskRunner or a thread that object joins.
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/concurrency/shutdown.hpp"

namespace ostrel::infra {

class BackgroundThread {
 public:
  using Task = std::function<void(std::stop_token)>;

  // Starts the task; fails with the system's text when no thread can be had.
  // The task must not throw.
  static std::expected<BackgroundThread, std::string> start(std::string name, Task task,
                                                            WorkerRegistry& registry = background_workers());

  // Returns at once; the task sees its token stopped.
  void request_stop() const;
  // Waits until the task has returned (its captures released); false when the
  // deadline came first.
  bool wait_finished(Deadline deadline) const;

  // Dropping the handle neither stops nor waits for the thread.

 private:
  struct State;
  explicit BackgroundThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Waits, without asking them to stop, until every background thread started so
// far has returned; false when the deadline came first. For a test's teardown,
// where no exit shutdown runs and the process must not end under a live task.
bool wait_for_background_threads(Deadline deadline);

}  // namespace ostrel::infra
