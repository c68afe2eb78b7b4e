/*
 * Converts between UTC instants and the local clock in both directions and formats the results.
 * The zone's offset is looked up again for each new instant rather than carried over, because
 * daylight saving can change it between two instants. Nothing is kept between calls.
 */
#include "chat/scheduler/scheduler_time.hpp"

#include <cstdlib>
#include <ctime>

#include <fmt/core.h>

#include "chat/scheduler/scheduler_store.hpp"
#include "infra/local_zone.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

using namespace std::chrono;

std::tm local_tm(sys_seconds instant) {
  const std::time_t seconds = static_cast<std::time_t>(instant.time_since_epoch().count());
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// Cut to the minute, so calls within one minute give the same text: 10:42:37 becomes 10:42:00.
std::string current_utc_minute() {
  const auto now = infra::now();
  return format_rfc3339_utc(floor<minutes>(floor<seconds>(now)));
}

LocalDateTime at_local_offset(infra::SystemTime instant) {
  return {.instant = instant, .offset = infra::local_utc_offset(floor<seconds>(instant))};
}

}  // namespace

LocalFields local_fields(sys_seconds instant) {
  // Shifted so that its UTC fields read as local ones; it is no longer a real instant. 2024-03-01
  // 18:30 UTC at +08:00 reads March 2, 02:30: weekday 6, day 62 of the year.
  const auto local = instant + infra::local_utc_offset(instant);
  const auto day = floor<days>(local);
  const date::year_month_day ymd{date::sys_days{day.time_since_epoch()}};
  const hh_mm_ss<seconds> clock{local - day};
  const date::sys_days new_year{ymd.year() / 1 / 1};
  return {.date = ymd,
          .hour = static_cast<int>(clock.hours().count()),
          .minute = static_cast<int>(clock.minutes().count()),
          .second = static_cast<int>(clock.seconds().count()),
          .weekday = static_cast<int>(date::weekday{date::sys_days{day.time_since_epoch()}}.c_encoding()),
          .day_of_year = static_cast<int>((date::sys_days{day.time_since_epoch()} - new_year).count()) + 1};
}

std::string normalize_scheduled_at(const std::optional<std::string>& text) {
  if (!text) return current_utc_minute();
  const std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty() || infra::ascii_lowercase(trimmed) == "auto") return current_utc_minute();
  auto instant = parse_rfc3339_instant(trimmed);
  if (!instant) return current_utc_minute();
  // Seconds are not cut here, unlike in the fallback minute.
  return format_rfc3339_utc(*instant);
}

std::expected<LocalDateTime, std::string> resolve_local_datetime(const date::year_month_day& date, int hour,
                                                                 int minute) {
  if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::unexpected(std::string("failed to resolve local datetime"));
  // The wall-clock time counted as if the zone were UTC: 1970-01-02 01:30 gives 86400 + 5400 =
  // 91800. The lookup turns it into real instants.
  const seconds local = date::sys_days{date}.time_since_epoch() + hours(hour) + minutes(minute);
  const auto lookup = infra::lookup_local_time(local);
  if (lookup.kind == infra::LocalTimeLookup::Kind::nonexistent)
    return std::unexpected(std::string("failed to resolve local datetime"));
  return at_local_offset(lookup.first);
}

LocalDateTime round_up_to_minute_local(const LocalDateTime& value) {
  const auto local = value.instant + value.offset;
  if (local == floor<minutes>(local)) return value;
  // The seconds past the local minute are taken off the instant itself: 10:07:20 goes back to
  // 10:07:00, then on to 10:08:00.
  const auto minute_start = value.instant - (local - floor<minutes>(local));
  return at_local_offset(minute_start + minutes(1));
}

std::string format_local_time(sys_seconds instant, const char* format) {
  const std::tm local = local_tm(instant);
  char buffer[128];
  // `strftime` returns 0 when the result does not fit the buffer, which gives an empty string.
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

std::string format_utc_offset(seconds offset) {
  // Whole minutes, with the sign split off before dividing: -19800 seconds is -330 minutes,
  // printed as "-05:30".
  const long total = static_cast<long>(offset.count() / 60);
  const long magnitude = std::labs(total);
  return fmt::format("{}{:02}:{:02}", total < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string local_zone_text(sys_seconds instant) {
  return fmt::format("{} {}", format_local_time(instant, "%Z"), format_utc_offset(infra::local_utc_offset(instant)));
}

}  // namespace ostrel::chat
