#pragma once
// Hands the allocator's free pages back to the system. A chat turn runs on a
// thread of its own, and its allocations land in whichever malloc arena that
// thread was given; what the turn freed stays resident in that arena's holes,
// so over many turns on changing threads the resident size climbs although
// the live data does not. Trimming every arena once a turn has ended keeps
// the resident size near the live data.
namespace ostrel::infra {

// Releases the free memory of every malloc arena: a walk of every arena's
// free lists under its lock, about 1.5 ms (4 ms at the 95th percentile) after
// a turn on a loaded machine, so it belongs after work of that size, not on a
// hot path. Does nothing where the C library has no trim.
void trim_heap();

}  // namespace ostrel::infra
