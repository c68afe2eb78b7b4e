/*
 * Keeps the saves of one file in order and counts those still running. Three separate locks guard
 * the numbering, the write itself and the count of spawned tasks, so taking a number never waits
 * for a disk write.
 */
#include "infra/files/snapshot_file_writer.hpp"

#include "infra/concurrency/background_thread.hpp"

namespace ostrel::infra {

std::uint64_t SnapshotFileWriter::next_sequence() {
  std::lock_guard lock(sequence_mutex_);
  return ++next_;
}

std::expected<void, std::string> SnapshotFileWriter::write(
    std::uint64_t sequence, const std::function<std::expected<void, std::string>()>& write) {
  std::lock_guard lock(io_mutex_);
  if (sequence <= last_attempted_) return {};
  // Noted before the write runs, so a failed write also bars older numbers: after 5, a late 3
  // returns success unrun.
  last_attempted_ = sequence;
  return write();
}

void SnapshotFileWriter::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(pending_mutex_);
    // Counted before the thread starts, so a wait_idle right after spawn cannot miss the task.
    ++pending_;
  }
  auto finish = [this] {
    std::lock_guard lock(pending_mutex_);
    if (--pending_ == 0) idle_.notify_all();
  };
  // A save is short and is not cut off: the exit's shutdown waits for it within its limit.
  auto started = BackgroundThread::start("state file save", [task, finish](std::stop_token) {
    task();
    finish();
  });
  if (!started) {
    task();
    finish();
  }
}

void SnapshotFileWriter::wait_idle() {
  std::unique_lock lock(pending_mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace ostrel::infra
