/*
 * Moves units between a locked counter and movable permits: both acquire paths subtract one under
 * mutex_ and hand out a permit, whose release adds it back through give_back and wakes one waiter.
 */
#include "infra/concurrency/semaphore.hpp"

#include <utility>

namespace ostrel::infra {

SemaphorePermit::SemaphorePermit(SemaphorePermit&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)) {}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    // The unit already held goes back first; overwriting owner_ would lose it for good.
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

SemaphorePermit::~SemaphorePermit() { release(); }

void SemaphorePermit::release() {
  // Clearing owner_ before the call makes a second release, or one on a moved-from permit, do
  // nothing.
  if (auto* owner = std::exchange(owner_, nullptr)) owner->give_back();
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (available_ == 0) return std::nullopt;
  --available_;
  return SemaphorePermit(this);
}

std::expected<SemaphorePermit, WaitFailure> Semaphore::acquire_for(std::chrono::nanoseconds timeout,
                                                                   std::stop_token token) {
  std::unique_lock lock(mutex_);
  auto result = wait_for(cv_, lock, std::move(token), timeout, [&] { return available_ > 0; });
  if (result == WaitResult::cancelled) return std::unexpected(WaitFailure::cancelled);
  if (result == WaitResult::timed_out) return std::unexpected(WaitFailure::timed_out);
  // Only the ready result gets here, so available_ is above zero and the subtraction cannot wrap.
  --available_;
  return SemaphorePermit(this);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void Semaphore::give_back() {
  {
    std::lock_guard lock(mutex_);
    ++available_;
  }
  cv_.notify_one();
}

}  // namespace ostrel::infra
