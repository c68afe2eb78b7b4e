#include "infra/heap_memory.hpp"

#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern "C" {
// jemalloc's settings, read at its start when the program runs on it
// (MALLOC_CONF in the environment adds to them). One arena: every thread
// takes one by turns, and with one per thread that came and went each kept
// the pages its share of the sessions' state held, at no gain in time (its
// blocks come from each thread's own cache).
const char* malloc_conf = "narenas:1";
// jemalloc's control call; none when the process runs on another allocator.
int mallctl(const char* name, void* old_value, std::size_t* old_length, void* new_value, std::size_t new_length)
    __attribute__((weak));
}

namespace ostrel::infra {

bool heap_is_jemalloc() { return mallctl != nullptr; }

void fix_heap_thresholds() {
#if defined(__GLIBC__)
  if (heap_is_jemalloc()) return;
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_")) return;
  if (const char* tunables = std::getenv("GLIBC_TUNABLES")) {
    const std::string_view chosen(tunables);
    if (chosen.find("glibc.malloc.mmap_threshold") != std::string_view::npos ||
        chosen.find("glibc.malloc.trim_threshold") != std::string_view::npos)
      return;
  }
  // Setting either one stops glibc from raising both.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(heap_threshold_bytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(heap_threshold_bytes));
#endif
}

void trim_heap() {
  if (heap_is_jemalloc()) {
    // "arena.<MALLCTL_ARENAS_ALL>.purge": every arena's unused dirty pages.
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace ostrel::infra
