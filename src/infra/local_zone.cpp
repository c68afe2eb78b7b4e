/*
 * Turns instants into local offsets and wall-clock times into instants, using either a tz database
 * entry or a parsed POSIX rule. The two free functions choose the zone through local_zone on every
 * call, and zone_info hides which kind of zone answers. LocalOffsets chooses its zone once, when
 * constructed, and then keeps only the last period found. A lookup that throws inside a query ends
 * there and is answered as if the offset were zero.
 */
#include "infra/local_zone.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <date/tz.h>
// The POSIX zone reader names `hh_mm_ss` unqualified once, which C++20's own
// std::chrono::hh_mm_ss makes ambiguous: it reads the library's under another name.
namespace date {
template <class Duration>
using posix_zone_hh_mm_ss = hh_mm_ss<Duration>;
}  // namespace date
#define hh_mm_ss posix_zone_hh_mm_ss
#include <date/ptz.h>
#undef hh_mm_ss

namespace ostrel::infra {

namespace {

using Zone = std::variant<const date::time_zone*, Posix::time_zone>;

const date::time_zone* utc_zone() { return date::locate_zone("Etc/UTC"); }

Zone local_zone() {
  const char* tz = std::getenv("TZ");
  try {
    // Unset and empty differ: without TZ the system's zone applies, while an empty value or a lone
    // ":" means UTC.
    if (!tz) return date::current_zone();
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.empty()) return utc_zone();
    constexpr std::string_view zoneinfo = "/usr/share/zoneinfo/";
    if (name.starts_with(zoneinfo)) name.remove_prefix(zoneinfo.size());
    try {
      return date::locate_zone(name);
    } catch (const std::exception&) {
      // Reached only when the database does not know the name, so a name found there wins over its
      // reading as a rule. Text that is no valid rule either throws to the outer handler and gives
      // UTC.
      return Posix::time_zone(std::string(name));  // "CST-8", "EST5EDT,M3.2.0,M11.1.0"
    }
  } catch (const std::exception&) {
    return utc_zone();
  }
}

template <class Time>
auto zone_info(const Zone& zone, Time t) {
  return std::visit(
      [&](const auto& z) {
        // The database alternative is a pointer and the POSIX one an object, hence the two call
        // forms.
        if constexpr (std::is_pointer_v<std::decay_t<decltype(z)>>) {
          return z->get_info(t);
        } else {
          return z.get_info(t);
        }
      },
      zone);
}

}  // namespace

std::chrono::seconds local_utc_offset(std::chrono::sys_seconds instant) {
  try {
    return zone_info(local_zone(), date::sys_seconds{instant.time_since_epoch()}).offset;
  } catch (const std::exception&) {
    return std::chrono::seconds{0};
  }
}

LocalTimeLookup lookup_local_time(std::chrono::seconds local_since_epoch) {
  const date::local_seconds local{local_since_epoch};
  date::local_info info{};
  try {
    info = zone_info(local_zone(), local);
  } catch (const std::exception&) {
    return {.kind = LocalTimeLookup::Kind::unique, .first = std::chrono::sys_seconds{local_since_epoch}, .second = {}};
  }
  const auto at = [&](const date::sys_info& period) {
    // Local time is UTC plus offset, so 43200 (12:00) at offset +7200 gives 36000 (10:00 UTC).
    return std::chrono::sys_seconds{local_since_epoch - period.offset};
  };
  switch (info.result) {
    case date::local_info::unique:
      return {.kind = LocalTimeLookup::Kind::unique, .first = at(info.first), .second = {}};
    case date::local_info::ambiguous:
      return {.kind = LocalTimeLookup::Kind::ambiguous, .first = at(info.first), .second = at(info.second)};
    default:
      return {.kind = LocalTimeLookup::Kind::nonexistent, .first = {}, .second = {}};
  }
}

struct LocalOffsets::State {
  Zone zone;
  bool known = false;
  std::chrono::sys_seconds begin{};
  std::chrono::sys_seconds end{};
  std::chrono::seconds offset{0};
};

LocalOffsets::LocalOffsets() : state_(std::make_unique<State>(State{.zone = local_zone()})) {}

LocalOffsets::~LocalOffsets() = default;

std::chrono::seconds LocalOffsets::at(std::chrono::sys_seconds instant) {
  State& s = *state_;
  if (s.known && instant >= s.begin && instant < s.end) return s.offset;
  try {
    const auto info = zone_info(s.zone, date::sys_seconds{instant.time_since_epoch()});
    s.known = true;
    s.begin = std::chrono::sys_seconds{info.begin.time_since_epoch()};
    s.end = std::chrono::sys_seconds{info.end.time_since_epoch()};
    s.offset = info.offset;
    return s.offset;
  } catch (const std::exception&) {
    // Forgets the cached period, so the next call asks the zone rules again.
    s.known = false;
    return std::chrono::seconds{0};
  }
}

}  // namespace ostrel::infra
