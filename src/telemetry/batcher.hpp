#pragma once
// The background task that empties the telemetry queue: it wakes when an
// event was stored (or after the flush interval), hands each event of the
// oldest batch to the sink, then acknowledges the batch or counts a failed
// attempt against all of it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "infra/concurrency/background_thread.hpp"
#include "telemetry/sink.hpp"

namespace ostrel::telemetry {

// A wake-up notification with one stored permit: a notify while nobody waits
// makes the next wait end at once.
class FlushSignal {
 public:
  enum class WaitEnd { notified, timed_out, cancelled };

  void notify();
  WaitEnd wait(std::stop_token stop, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool permit_ = false;
};

// Handles at most one batch (at most 100 events): true when a batch was
// handled, false when the queue had nothing to give or could not be read.
bool do_flush(const AnalyticsSink& sink, std::size_t batch_size);

// Runs do_flush until it returns false, pausing `pause` after each handled
// batch (no longer once `stop` is requested: the rest is sent at once); every
// flush adds one to `flush_count`, and every 60th flush is followed by the
// queue cleanup. Returns the new count.
std::uint64_t drain_queue(const AnalyticsSink& sink, std::size_t batch_size, std::uint64_t flush_count,
                          std::chrono::milliseconds pause, std::stop_token stop = {});

// The task runs on a background thread (registered with the exit's worker
// registry until it ends).
class Batcher {
 public:
  // Starts the task and returns at once; fails when no thread can be had.
  static std::expected<Batcher, std::string> spawn(std::shared_ptr<const AnalyticsSink> sink, std::chrono::seconds flush_interval,
                       std::size_t batch_size, std::shared_ptr<FlushSignal> signal);

  // Cancels the task and waits for it at most 5 seconds; a task still
  // running then is left to finish on its own.
  static void shutdown(Batcher& batcher);

  Batcher(Batcher&& other) noexcept;
  Batcher& operator=(Batcher&& other) noexcept;
  ~Batcher();  // cancels; a task that has not ended yet is left to finish on its own

  // Waits until the task has ended; false when `timeout` came first.
  bool wait_finished(std::chrono::milliseconds timeout) const;

 private:
  Batcher() = default;
  void cancel() const;

  std::optional<infra::BackgroundThread> thread_;
};

}  // namespace ostrel::telemetry
