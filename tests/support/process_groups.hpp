#pragma once
// Whether a child's process group has ended. A group killed a moment ago can
// still be seen for a while (its processes not yet reaped), more so on a busy
// machine, so a test that expects it gone waits for that state.
#include <sys/types.h>

namespace ostrel::test {

bool group_is_gone(pid_t group);

// Waits until the group is gone; false when it is still there after a bound far
// beyond any reaping delay (a hang guard, not an estimate of the machine's speed).
bool group_ends(pid_t group);

}  // namespace ostrel::test
