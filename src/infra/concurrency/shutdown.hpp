#pragma once
// Time-limited shutdown of background work. Every background thread is
// registered here while it runs (intervals, task runners, background threads,
// anything with request_stop + wait_finished), except threads an object owns
// and joins when the exit stops it (the bridge, the instance listener, a child
// process's reader). At exit shutdown() asks them all to stop and waits at most
// the given limit, after which the caller ends the process with
// std::quick_exit whatever the outcome.
//
// background_workers() is process-wide and never destroyed, so no thread is
// joined from a static destructor.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"

namespace ostrel::infra {

struct ShutdownOutcome {
  bool all_finished = true;
  std::vector<std::string> unfinished;  // names of the workers still running at the limit
};

class WorkerRegistry {
  struct Entry;

 public:
  // Keeps a worker registered; destroying it removes the worker. Destroy it
  // before the worker itself (declare it after the worker).
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    void reset();

   private:
    friend class WorkerRegistry;
    explicit Registration(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  WorkerRegistry() = default;
  WorkerRegistry(const WorkerRegistry&) = delete;
  WorkerRegistry& operator=(const WorkerRegistry&) = delete;

  // `request_stop` must return at once; `wait_finished` waits until the worker
  // has ended or the deadline passes and tells which.
  [[nodiscard]] Registration add(std::string name, std::function<void()> request_stop,
                                 std::function<bool(Deadline)> wait_finished);

  // Registers anything with request_stop() and wait_finished(Deadline)
  // (Interval, TaskRunner).
  template <class Worker>
  [[nodiscard]] Registration add(std::string name, Worker& worker) {
    return add(std::move(name), [&worker] { worker.request_stop(); },
               [&worker](Deadline deadline) { return worker.wait_finished(deadline); });
  }

  // Asks every registered worker to stop, then waits for them, all within `limit`.
  ShutdownOutcome shutdown(std::chrono::milliseconds limit);

 private:
  struct Entry {
    std::mutex mutex;  // held while the entry's functions run, and to clear them
    std::string name;
    std::function<void()> request_stop;
    std::function<bool(Deadline)> wait_finished;
  };

  std::mutex mutex_;
  std::vector<std::weak_ptr<Entry>> entries_;
};

WorkerRegistry& background_workers();

}  // namespace ostrel::infra
