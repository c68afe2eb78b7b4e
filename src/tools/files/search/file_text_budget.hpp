#pragma once
// The bytes of file text grep's threads hold at once. A thread takes a file's
// size before reading it and gives it back once the file is searched, waiting
// while the others hold too much, so large files are searched one after
// another instead of all at once in memory; a file larger than the whole
// budget is read once nothing else is held.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel::tools {

class FileTextBudget {
 public:
  explicit FileTextBudget(std::uint64_t bytes) : limit_(bytes) {}

  // Room taken, given back when it ends.
  class Share {
   public:
    Share(FileTextBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
    Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    Share& operator=(Share&&) = delete;
    ~Share() { budget_->give_back(bytes_); }

   private:
    FileTextBudget* budget_;
    std::uint64_t bytes_;
  };

  // Waits until `bytes` fit beside what is held, or nothing is.
  [[nodiscard]] Share take(std::uint64_t bytes);

 private:
  void give_back(std::uint64_t bytes);

  std::uint64_t limit_;
  std::uint64_t held_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace ostrel::tools
