/*
 * Finds processes through /proc and process groups through signal 0, and polls until they are
 * gone. The finders share one walk over /proc, which reads each process's stat and hands it to a
 * visitor. The waiting functions repeat their search every 10 ms until it comes back empty or the
 * time is up.
 */
#include "support/process_groups.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "infra/files/atomic_file.hpp"

namespace ostrel::test {

// A negative pid addresses the whole group, and signal 0 only checks that it exists. EPERM would
// mean that a group is there, so only ESRCH counts as gone. `group` must be above 1, as -1
// addresses every process that may be signalled.
bool group_is_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

bool group_ends(pid_t group) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!group_is_gone(group)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

namespace {

// What /proc/<pid>/stat says of a process: its state letter and its parent.
struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
};

// A /proc file's text, empty once its process has gone (a read then fails with
// ESRCH, which a stream iterator would throw).
std::string proc_file_text(const std::filesystem::path& path) {
  return infra::read_file_to_string(path).value_or(std::string());
}

std::optional<ProcessStat> read_stat(const std::filesystem::path& process) {
  const std::string text = proc_file_text(process / "stat");
  // The command name stands in parentheses and may hold spaces and ")" itself, so the fields are
  // counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  ProcessStat seen{.state = text[close + 2]};
  std::istringstream rest(text.substr(close + 3));
  rest >> seen.parent;
  return seen;
}

// Every process's folder under /proc with its pid and what its stat says.
template <class Visit>
void for_each_process(Visit visit) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended since the folder was listed has no stat left and is passed over.
    if (const auto stat = read_stat(entry.path())) visit(static_cast<pid_t>(std::stol(name)), entry.path(), *stat);
  }
}

template <class Find>
bool none_left(Find find, std::chrono::milliseconds bound) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!find().empty()) {
    // Checked only after a search, so even a bound of zero searches once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace

std::vector<pid_t> processes_working_in(const std::filesystem::path& folder) {
  std::vector<pid_t> found;
  for_each_process([&](pid_t pid, const std::filesystem::path& process, const ProcessStat& stat) {
    std::error_code link_error;
    // The link's text is compared as it is, so `folder` must be absolute and free of symbolic
    // links. An unreadable link gives an empty path, which matches no real folder.
    if (stat.state != 'Z' && std::filesystem::read_symlink(process / "cwd", link_error) == folder) found.push_back(pid);
  });
  return found;
}

bool processes_working_in_end(const std::filesystem::path& folder, std::chrono::milliseconds bound) {
  return none_left([&] { return processes_working_in(folder); }, bound);
}

std::string process_text(pid_t pid, const std::string& name) {
  return proc_file_text("/proc/" + std::to_string(pid) + "/" + name);
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for_each_process([&](pid_t pid, const std::filesystem::path&, const ProcessStat& stat) {
    if (stat.parent == parent) found.push_back(pid);
  });
  return found;
}

std::vector<pid_t> processes_marked(const std::string& marker) {
  std::vector<pid_t> found;
  for_each_process([&](pid_t pid, const std::filesystem::path&, const ProcessStat& stat) {
    if (stat.state == 'Z') return;
    // cmdline separates arguments with zero bytes, so a marker containing a space does not match
    // across two arguments. The calling process is searched too and counts if its own arguments
    // hold the marker.
    if (process_text(pid, "cmdline").find(marker) != std::string::npos) found.push_back(pid);
  });
  return found;
}

bool processes_marked_end(const std::string& marker, std::chrono::milliseconds bound) {
  return none_left([&] { return processes_marked(marker); }, bound);
}

}  // namespace ostrel::test
