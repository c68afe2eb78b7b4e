// The budget grep's threads share for the file text they hold: a taker waits
// while the room is held and goes on once it is given back, and a file larger
// than the whole budget is taken alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "tools/files/search/file_text_budget.hpp"

namespace ostrel::tools {
namespace {

TEST(FileTextBudget, ATakerWaitsForRoomAndALargeFileGoesAlone) {
  FileTextBudget budget(100);
  std::optional<FileTextBudget::Share> first(budget.take(60));
  { FileTextBudget::Share small = budget.take(40); }  // fits beside the first

  std::atomic<bool> taken = false;
  std::jthread second([&] {
    FileTextBudget::Share share = budget.take(50);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken);  // 60 + 50 is past the budget
  first.reset();
  second.join();
  EXPECT_TRUE(taken);

  // Nothing held: more than the whole budget is taken at once.
  FileTextBudget::Share large = budget.take(1'000);
}

}  // namespace
}  // namespace ostrel::tools
