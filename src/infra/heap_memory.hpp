#pragma once
// How the process keeps its resident memory near its live data. A chat turn
// runs on a thread of its own and its allocations land in whichever malloc
// arena that thread was given. What a turn frees stays resident in its
// arena's holes and top, and every thread that allocates while the others
// hold their arenas makes one more arena (up to eight per core), which then
// keeps its own top resident for good. So the arenas are few, set once at
// start, and every arena is trimmed once a turn has ended.
#include <cstddef>

namespace ostrel::infra {

// The arenas the process may have, the main one included.
inline constexpr std::size_t heap_arena_limit = 2;

// Sets the arena limit unless the environment chose one (MALLOC_ARENA_MAX,
// or glibc.malloc.arena_max in GLIBC_TUNABLES). Call before any thread starts.
void limit_heap_arenas();

// Releases the free memory of every malloc arena: a walk of every arena's
// free lists under its lock, about 1.5 ms (4 ms at the 95th percentile) after
// a turn on a loaded machine, so it belongs after work of that size, not on a
// hot path.
void trim_heap();

}  // namespace ostrel::infra
