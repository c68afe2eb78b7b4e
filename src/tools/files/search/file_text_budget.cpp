/*
 * Blocks threads on a condition variable until their bytes fit, and wakes them when a Share ends.
 */
#include "tools/files/search/file_text_budget.hpp"

#include <algorithm>

namespace ostrel::tools {

FileTextBudget::Share FileTextBudget::take(std::uint64_t bytes) {
  if (bytes == 0) return Share(*this, 0);
  std::unique_lock lock(mutex_);
  // An oversized file can push held_ past limit_; the min then makes the room 0 instead of
  // wrapping.
  changed_.wait(lock, [&] { return held_ == 0 || bytes <= limit_ - std::min(held_, limit_); });
  held_ += bytes;
  return Share(*this, bytes);
}

void FileTextBudget::give_back(std::uint64_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  // Waiters need different amounts, so all of them check again.
  changed_.notify_all();
}

}  // namespace ostrel::tools
