#include "infra/heap_memory.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

#if !defined(__SANITIZE_ADDRESS__)
// A block the allocator mapped on its own (not cut from an arena) shows in hblks.
std::size_t mapped_blocks() { return mallinfo2().hblks; }
#endif

TEST(HeapMemory, LargeBlocksStayMappedAfterALargerOneWasFreedAndATrimKeepsWhatIsLive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer brings its own allocator";
#else
  for (const char* chosen : {"MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "GLIBC_TUNABLES"})
    if (std::getenv(chosen)) GTEST_SKIP() << chosen << " sets the allocator";
  ostrel::infra::fix_heap_thresholds();
  // Freeing a mapped 8 MiB block would raise glibc's threshold past 1 MiB, and
  // the next 1 MiB block would then come from an arena and stay there.
  void* large = std::malloc(8 << 20);
  std::memset(large, 1, 4096);
  std::free(large);
  const std::size_t before = mapped_blocks();
  void* block = std::malloc(1 << 20);
  std::memset(block, 2, 4096);
  EXPECT_EQ(mapped_blocks(), before + 1);
  std::free(block);
  EXPECT_EQ(mapped_blocks(), before);

  auto kept = std::make_unique<std::string>(100'000, 'x');
  ostrel::infra::trim_heap();
  EXPECT_EQ(kept->size(), 100'000u);
  EXPECT_EQ(kept->back(), 'x');
#endif
}

}  // namespace
