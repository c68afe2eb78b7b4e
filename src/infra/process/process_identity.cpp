/*
 * Reads a process's start time from /proc and pairs it with the pid to decide whether a group may
 * be signalled. Stopping sends SIGTERM to matching leaders, polls until they end or one shared
 * deadline passes, then sends SIGKILL to those still matching. Identity is read afresh before each
 * signal.
 */
#include "infra/process/process_identity.hpp"

#include <signal.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "infra/process/process.hpp"

namespace ostrel::infra {

std::optional<std::uint64_t> process_start_ticks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  if (!file) return std::nullopt;
  std::string line;
  std::getline(file, line);
  // The command name is in parentheses and may itself hold spaces and ')'.
  auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // For "7 (a) b) S 1" this leaves "S 1", so counting starts at the state.
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  // After the name: state (field 3) ... starttime (field 22).
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    // An unreaped zombie counts as ended, so it does not use up the grace period below.
    if (index == 3 && (field == "Z" || field == "X" || field == "x")) return std::nullopt;
    if (index == 22) {
      std::uint64_t ticks = 0;
      auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
      if (error != std::errc{} || end != field.data() + field.size()) return std::nullopt;
      return ticks;
    }
  }
  return std::nullopt;
}

std::vector<bool> stop_process_groups_if_same(const std::vector<ProcessIdentity>& leaders) {
  // An empty result equals no number, so an ended or unreadable process never matches.
  auto same = [](const ProcessIdentity& leader) { return process_start_ticks(leader.pid) == leader.start_ticks; };
  std::vector<bool> stopped;
  for (const auto& leader : leaders) {
    // Negating pid 0 would signal our own group.
    stopped.push_back(leader.pid > 0 && same(leader));
    if (stopped.back()) ::kill(-leader.pid, SIGTERM);
  }
  auto until = std::chrono::steady_clock::now() + process_group_kill_grace();
  auto any_left = [&] {
    for (std::size_t i = 0; i < leaders.size(); ++i) {
      if (stopped[i] && same(leaders[i])) return true;
    }
    return false;
  };
  while (any_left() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // While a leader lives its id cannot name another group.
  for (std::size_t i = 0; i < leaders.size(); ++i) {
    if (stopped[i] && same(leaders[i])) ::kill(-leaders[i].pid, SIGKILL);
  }
  // True means the leader matched at the first check, not that its group has ended.
  return stopped;
}

}  // namespace ostrel::infra
