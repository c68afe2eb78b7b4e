#pragma once
// The local telemetry queue: the SQLite file "telemetry_queue.sqlite3" in the
// user-data root. One connection per process, opened by the first operation
// and guarded by one lock; every operation is synchronous on the caller's
// thread and reports failures as error texts.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/event.hpp"

namespace ostrel::telemetry {

inline constexpr std::int64_t kQueueMaxRows = 10000;
inline constexpr std::int64_t kQueueMaxRetries = 5;
inline constexpr int kQueueStaleDays = 30;
inline constexpr std::size_t kQueueMaxBatch = 100;

using QueuedEvent = std::pair<std::int64_t, TelemetryEvent>;

// Stores one event; past 10000 rows the oldest are removed.
std::expected<void, std::string> enqueue(const TelemetryEvent& event);

// Like enqueue, for the crash hook: gives up when this thread holds the queue
// lock, and waits at most `timeout` for another thread to release it.
std::expected<void, std::string> enqueue_without_blocking(const TelemetryEvent& event,
                                                          std::chrono::milliseconds timeout);

// Up to `limit` events with fewer than 5 failed attempts, oldest first. Rows
// whose text is not an event are deleted on the way.
std::expected<std::vector<QueuedEvent>, std::string> dequeue_batch(std::size_t limit);

// Removes the rows of a sent batch.
std::expected<void, std::string> ack_batch(const std::vector<std::int64_t>& ids);

// Counts one failed attempt against each row.
std::expected<void, std::string> increment_retry(const std::vector<std::int64_t>& ids);

// Removes rows older than 30 days (their number is returned) and rows that
// used up their attempts.
std::expected<std::int64_t, std::string> cleanup_stale();

// Closes the connection so the next operation opens the file again (tests
// simulate a restart with it, or point the queue at another home).
void close_queue_for_tests();

}  // namespace ostrel::telemetry
