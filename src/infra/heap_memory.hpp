#pragma once
// How the process keeps its resident memory near its live data over a long
// run. A chat turn runs on a thread of its own, and the session state a turn
// keeps is made among the turn's passing allocations.
//
// The program runs on jemalloc (linked into the executable, one arena: see
// heap_memory.cpp): it packs blocks of one size together and hands whole free
// pages back, and trim_heap hands back at once the pages a turn freed. On
// glibc's malloc (the test programs, the sanitizer build) every thread that
// comes and goes takes one of a dozen arenas, and each block a turn keeps
// holds the page around it: a long run's resident memory grew about sixteen
// times as fast as its live data. There the allocator's thresholds are fixed
// at start and every arena is trimmed once a turn has ended. Left to itself,
// glibc raises the thresholds after a large block is freed (the mmap
// threshold to that block's size, up to 32 MiB, the trim threshold to twice
// that), so later large blocks come from the arenas and each arena keeps that
// much free at its top, which no trim returns.
#include <cstddef>

namespace ostrel::infra {

// glibc's own starting value of both thresholds.
inline constexpr std::size_t heap_threshold_bytes = 128 * 1024;

// Whether the process runs on jemalloc.
bool heap_is_jemalloc();

// On glibc's malloc: fixes the mmap and trim thresholds at
// heap_threshold_bytes, unless the environment chose one
// (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_, or
// glibc.malloc.mmap_threshold / trim_threshold in GLIBC_TUNABLES). Call
// before any thread starts.
void fix_heap_thresholds();

// Hands the allocator's free pages back to the system: jemalloc's of every
// arena, or glibc's by a walk of every arena's free lists under its lock
// (about 1.5 ms, 4 ms at the 95th percentile, after a turn on a loaded
// machine). It belongs after work of that size, not on a hot path.
void trim_heap();

}  // namespace ostrel::infra
