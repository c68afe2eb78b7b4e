#pragma once
// Saves of one state file that run on short-lived threads of their own,
// serialised by one lock per file. Each snapshot is numbered where its content
// is fixed; a writer that reaches the lock after a later-numbered snapshot was
// written skips its own, so the file never goes back to an older state.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace ostrel::infra {

class SnapshotFileWriter {
 public:
  // Numbers the next snapshot (take it under the lock that fixes its content).
  std::uint64_t next_sequence();

  // Runs `write` under the file's lock unless a snapshot numbered at or above
  // `sequence` was already attempted; a skipped write is success.
  std::expected<void, std::string> write(std::uint64_t sequence,
                                         const std::function<std::expected<void, std::string>()>& write);

  // Runs `task` on a background thread (infra/concurrency/background_thread.hpp);
  // when no thread can be started, runs it here.
  void spawn(std::function<void()> task);

  // Blocks until every spawned task has finished.
  void wait_idle();

 private:
  std::mutex sequence_mutex_;
  std::uint64_t next_ = 0;
  std::mutex io_mutex_;
  std::uint64_t last_attempted_ = 0;
  std::mutex pending_mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
};

}  // namespace ostrel::infra
