#include "infra/clock.hpp"

#include <mutex>

namespace ostrel::infra {
namespace {

std::mutex clock_mutex;
std::function<SystemTime()> injected_clock;

}  // namespace

SystemTime now() {
  {
    std::lock_guard lock(clock_mutex);
    if (injected_clock) return injected_clock();
  }
  return std::chrono::system_clock::now();
}

std::uint64_t unix_millis(SystemTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_unix_millis() { return unix_millis(now()); }

void set_clock_for_tests(std::function<SystemTime()> clock) {
  std::lock_guard lock(clock_mutex);
  injected_clock = std::move(clock);
}

}  // namespace ostrel::infra
