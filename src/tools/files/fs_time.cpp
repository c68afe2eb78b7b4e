/*
 * Formats UTC times by integer arithmetic alone, without the C library's calendar or time zone.
 */
#include "tools/files/fs_time.hpp"

#include <fmt/core.h>

#include "infra/clock.hpp"

namespace ostrel::tools {
namespace {

constexpr std::int64_t last_year_shown = 262143;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (days >= 0).
CivilDate civil_from_days(std::int64_t days) {
  // Counts from 1 March of year 0 instead. Years that start in March have the leap day last, so
  // month lengths follow one fixed pattern.
  days += 719468;
  // An era is 400 years, after which the calendar repeats. Day 0 becomes 719468: era 4, day 135080
  // of it, year 369, day 306 of that year, shifted month 10, hence 1 January.
  const std::int64_t era = days / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string format_time(std::chrono::sys_seconds time) {
  const std::int64_t since_epoch = time.time_since_epoch().count();
  const std::int64_t seconds = since_epoch < 0 ? 0 : since_epoch;
  const std::int64_t days = seconds / 86400;
  const std::int64_t of_day = seconds % 86400;
  const CivilDate date = civil_from_days(days);
  if (date.year > last_year_shown) return fmt::format("{}", seconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

std::uint64_t now_millis() { return infra::now_unix_millis(); }

}  // namespace ostrel::tools
