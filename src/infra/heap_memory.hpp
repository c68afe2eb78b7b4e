#pragma once
// How the process keeps its resident memory near its live data. A chat turn
// runs on a thread of its own and its allocations land in whichever malloc
// arena that thread was given; what the turn frees stays resident in the
// arena's holes. Two things keep it so: every arena is trimmed once a turn
// has ended, and the allocator's thresholds are fixed at start. Left to
// itself, glibc raises them after a large block is freed (the mmap threshold
// to that block's size, up to 32 MiB, the trim threshold to twice that), so
// later large blocks come from the arenas and each arena keeps that much free
// at its top, which no trim returns.
#include <cstddef>

namespace ostrel::infra {

// glibc's own starting value of both thresholds.
inline constexpr std::size_t heap_threshold_bytes = 128 * 1024;

// Fixes the mmap and trim thresholds at heap_threshold_bytes, unless the
// environment chose one (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_, or
// glibc.malloc.mmap_threshold / trim_threshold in GLIBC_TUNABLES). Call
// before any thread starts.
void fix_heap_thresholds();

// Releases the free memory of every malloc arena: a walk of every arena's
// free lists under its lock, about 1.5 ms (4 ms at the 95th percentile) after
// a turn on a loaded machine, so it belongs after work of that size, not on a
// hot path.
void trim_heap();

}  // namespace ostrel::infra
