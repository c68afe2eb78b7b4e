#include "infra/heap_memory.hpp"

#include <cstdlib>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ostrel::infra {

void limit_heap_arenas() {
#if defined(__GLIBC__)
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  if (const char* tunables = std::getenv("GLIBC_TUNABLES");
      tunables && std::string_view(tunables).find("glibc.malloc.arena_max") != std::string_view::npos)
    return;
  mallopt(M_ARENA_MAX, static_cast<int>(heap_arena_limit));
#endif
}

void trim_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace ostrel::infra
