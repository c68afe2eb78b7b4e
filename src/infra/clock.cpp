#include "infra/clock.hpp"

#include <mutex>

#include <fmt/format.h>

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

std::string rfc3339_utc_seconds(SystemTime t) {
  // Built from the calendar fields: fmt's own time-point format uses the local zone.
  using namespace std::chrono;
  const auto instant = floor<seconds>(t);
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

void set_clock_for_tests(std::function<SystemTime()> clock) {
  std::lock_guard lock(clock_mutex);
  injected_clock = std::move(clock);
}

}  // namespace ostrel::infra
