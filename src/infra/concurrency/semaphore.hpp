#pragma once
// A counting semaphore whose waits race a stop token and a deadline, with a
// movable RAII permit. (std::counting_semaphore cannot be woken by a stop token.)
// The semaphore must outlive every permit taken from it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>

#include "infra/concurrency/cancellable_wait.hpp"

namespace ostrel::infra {

class Semaphore;

// One unit taken from a Semaphore, given back when the permit is destroyed.
class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit();

  // Gives the unit back now (the destructor then does nothing).
  void release();

 private:
  friend class Semaphore;
  explicit SemaphorePermit(Semaphore* owner) : owner_(owner) {}
  Semaphore* owner_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : available_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes a unit when one is free, without waiting.
  std::optional<SemaphorePermit> try_acquire();

  // Waits for a free unit at most `timeout`, or until `token` is stopped.
  std::expected<SemaphorePermit, WaitFailure> acquire_for(std::chrono::nanoseconds timeout,
                                                          std::stop_token token = {});

  std::size_t available() const;

 private:
  friend class SemaphorePermit;
  void give_back();

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::size_t available_;
};

}  // namespace ostrel::infra
