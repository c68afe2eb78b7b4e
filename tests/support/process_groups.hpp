#pragma once
// Whether a child's process group has ended. A group killed a moment ago can
// still be seen for a while (its processes not yet reaped), more so on a busy
// machine, so a test that expects it gone waits for that state.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::test {

bool group_is_gone(pid_t group);

// Waits until the group is gone; false when it is still there after a bound far
// beyond any reaping delay (a hang guard, not an estimate of the machine's speed).
bool group_ends(pid_t group);

// The live processes (zombies left out) whose working folder is `folder`, by
// their pids here: how a test finds what a run started there, whose own pids
// may be those of the run's PID namespace.
std::vector<pid_t> processes_working_in(const std::filesystem::path& folder);

// Waits until none is left there; false when some still are after `bound`.
bool processes_working_in_end(const std::filesystem::path& folder,
                              std::chrono::milliseconds bound = std::chrono::seconds(20));

// The text of /proc/<pid>/<name> (its arguments, its environment), empty when unreadable.
std::string process_text(pid_t pid, const std::string& name);

// The processes whose parent is `parent`, zombies included, by their pids here.
std::vector<pid_t> children_of(pid_t parent);

// The live processes (zombies left out) one of whose arguments holds `marker`.
std::vector<pid_t> processes_marked(const std::string& marker);

// Waits until none is left; false when some still are after `bound`.
bool processes_marked_end(const std::string& marker, std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace ostrel::test
