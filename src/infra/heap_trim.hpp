#pragma once
// Hands the allocator's free pages back to the system. A chat turn runs on a
// thread of its own, and its allocations land in whichever malloc arena that
// thread was given; what the turn freed stays resident in that arena's holes,
// so over many turns on changing threads the resident size climbs although
// the live data does not. Trimming every arena once a turn has ended keeps
// the resident size near the live data.
namespace ostrel::infra {

// Releases the free memory of every malloc arena (cheap next to a turn: a
// walk of the free lists); does nothing where the C library has no trim.
void trim_heap();

}  // namespace ostrel::infra
