#include "infra/concurrency/shutdown.hpp"

#include <algorithm>

namespace ostrel::infra {

WorkerRegistry::Registration& WorkerRegistry::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

WorkerRegistry::Registration::~Registration() { reset(); }

void WorkerRegistry::Registration::reset() {
  if (!entry_) return;
  {
    // Waits for a shutdown that is calling this worker right now (bounded by its limit).
    std::lock_guard lock(entry_->mutex);
    entry_->request_stop = nullptr;
    entry_->wait_finished = nullptr;
  }
  entry_.reset();
}

WorkerRegistry::Registration WorkerRegistry::add(std::string name, std::function<void()> request_stop,
                                                 std::function<bool(Deadline)> wait_finished) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->request_stop = std::move(request_stop);
  entry->wait_finished = std::move(wait_finished);
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const std::weak_ptr<Entry>& e) { return e.expired(); });
  entries_.push_back(entry);
  return Registration(std::move(entry));
}

ShutdownOutcome WorkerRegistry::shutdown(std::chrono::milliseconds limit) {
  auto deadline = deadline_after(limit);
  std::vector<std::shared_ptr<Entry>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : entries_) {
      if (auto entry = weak.lock()) live.push_back(std::move(entry));
    }
  }
  // The registry's own lock is not held while workers run, so a worker that
  // removes another registration while stopping cannot deadlock with us.
  for (const auto& entry : live) {
    std::lock_guard lock(entry->mutex);
    if (entry->request_stop) entry->request_stop();
  }
  ShutdownOutcome outcome;
  for (const auto& entry : live) {
    std::lock_guard lock(entry->mutex);
    if (entry->wait_finished && !entry->wait_finished(deadline)) {
      outcome.all_finished = false;
      outcome.unfinished.push_back(entry->name);
    }
  }
  return outcome;
}

WorkerRegistry& background_workers() {
  static auto* registry = new WorkerRegistry();
  return *registry;
}

}  // namespace ostrel::infra
