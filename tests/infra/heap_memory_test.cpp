#include "infra/heap_memory.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The arenas the allocator has made so far, from its own report.
std::size_t malloc_arenas() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  malloc_info(0, report);
  std::fclose(report);
  std::string xml(text, size);
  std::free(text);
  std::size_t count = 0;
  for (auto at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++count;
  return count;
}

TEST(HeapMemory, ThreadsAllocatingTogetherShareTheLimitedArenas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer brings its own allocator";
#else
  if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("GLIBC_TUNABLES")) GTEST_SKIP() << "the environment sets the allocator";
  ostrel::infra::limit_heap_arenas();
  // Each thread makes its first allocation while every other one holds its
  // arena: without the limit every one of them gets an arena of its own.
  constexpr int threads = 8;
  std::barrier all_started(threads);
  std::barrier all_allocated(threads + 1);
  std::vector<std::jthread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      all_started.arrive_and_wait();
      auto block = std::make_unique<char[]>(4096);
      block[0] = 1;
      all_allocated.arrive_and_wait();
    });
  all_allocated.arrive_and_wait();
  EXPECT_LE(malloc_arenas(), ostrel::infra::heap_arena_limit);
  workers.clear();

  // A trim keeps every allocation usable.
  auto kept = std::make_unique<std::string>(100'000, 'x');
  ostrel::infra::trim_heap();
  EXPECT_EQ(kept->size(), 100'000u);
  EXPECT_EQ(kept->back(), 'x');
#endif
}

}  // namespace
