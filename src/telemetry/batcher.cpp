#include "telemetry/batcher.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "telemetry/queue.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::telemetry {

using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kCleanupEveryFlushes = 60;
constexpr std::chrono::milliseconds kPauseBetweenBatches = 1s;
constexpr std::chrono::milliseconds kShutdownWait = 5s;

}  // namespace

void FlushSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    permit_ = true;
  }
  cv_.notify_one();
}

FlushSignal::WaitEnd FlushSignal::wait(std::stop_token stop, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  switch (infra::wait_for(cv_, lock, std::move(stop), timeout, [this] { return permit_; })) {
    case infra::WaitResult::ready:
      permit_ = false;
      return WaitEnd::notified;
    case infra::WaitResult::cancelled:
      return WaitEnd::cancelled;
    case infra::WaitResult::timed_out:
      break;
  }
  return WaitEnd::timed_out;
}

bool do_flush(const AnalyticsSink& sink, std::size_t batch_size) {
  auto batch = dequeue_batch(std::min(batch_size, kQueueMaxBatch));
  if (!batch || batch->empty()) return false;

  std::vector<std::int64_t> ids;
  ids.reserve(batch->size());
  for (const auto& [id, event] : *batch) ids.push_back(id);

  auto context = get_user_context();
  for (auto& [id, event] : *batch) {
    if (!event.user_id) event.user_id = context.user_id;
    if (!event.company_id) event.company_id = context.company_id;
  }

  if (!sink.http_sink) {
    (void)ack_batch(ids);
    return true;
  }
  for (const auto& [id, event] : *batch) {
    if (!sink.http_sink->send_one(event)) {
      // The whole batch is attempted again, events already accepted included.
      (void)increment_retry(ids);
      return true;
    }
  }
  (void)ack_batch(ids);
  return true;
}

std::uint64_t drain_queue(const AnalyticsSink& sink, std::size_t batch_size, std::uint64_t flush_count,
                          std::chrono::milliseconds pause, std::stop_token stop) {
  for (;;) {
    bool handled = do_flush(sink, batch_size);
    ++flush_count;
    if (flush_count % kCleanupEveryFlushes == 0) (void)cleanup_stale();
    if (!handled) return flush_count;
    infra::sleep_for(pause, stop);
  }
}

std::expected<Batcher, std::string> Batcher::spawn(std::shared_ptr<const AnalyticsSink> sink, std::chrono::seconds flush_interval,
                       std::size_t batch_size, std::shared_ptr<FlushSignal> signal) {
  auto interval = infra::slow_constant(flush_interval);
  auto pause = infra::slow_constant(kPauseBetweenBatches);
  auto task = [sink = std::move(sink), signal = std::move(signal), interval, pause, batch_size](std::stop_token stop) {
    std::uint64_t flush_count = 0;
    bool stopping = false;
    for (;;) {
      if (signal->wait(stop, interval) == FlushSignal::WaitEnd::cancelled) stopping = true;
      // Cancellation does not end a drain; it only cuts the pauses short.
      flush_count = drain_queue(*sink, batch_size, flush_count, pause, stop);
      if (stopping) {
        do_flush(*sink, kQueueMaxBatch);
        break;
      }
    }
  };
  auto started = infra::BackgroundThread::start("telemetry batcher", std::move(task));
  if (!started) return std::unexpected("Failed to start the telemetry batcher: " + started.error());
  Batcher batcher;
  batcher.thread_ = std::move(*started);
  return batcher;
}

void Batcher::shutdown(Batcher& batcher) {
  batcher.cancel();
  batcher.wait_finished(infra::slow_constant(kShutdownWait));
}

void Batcher::cancel() const {
  if (thread_) thread_->request_stop();
}

bool Batcher::wait_finished(std::chrono::milliseconds timeout) const {
  return !thread_ || thread_->wait_finished(infra::deadline_after(timeout));
}

Batcher::Batcher(Batcher&& other) noexcept : thread_(std::exchange(other.thread_, std::nullopt)) {}

Batcher& Batcher::operator=(Batcher&& other) noexcept {
  if (this != &other) {
    cancel();
    thread_ = std::exchange(other.thread_, std::nullopt);
  }
  return *this;
}

Batcher::~Batcher() { cancel(); }

}  // namespace ostrel::telemetry
