#include "infra/heap_memory.hpp"

#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel::infra {

void fix_heap_thresholds() {
#if defined(__GLIBC__)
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
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace ostrel::infra
