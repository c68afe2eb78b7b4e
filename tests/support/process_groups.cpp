#include "support/process_groups.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace ostrel::test {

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

}  // namespace ostrel::test
