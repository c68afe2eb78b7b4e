#pragma once
// The scheduler's clock work: the canonical form of a run's scheduled time,
// local wall-clock times resolved with the zone's rules (a skipped time is an
// error, a repeated one takes the earlier instant), the local calendar fields
// of an instant, and the local texts shown to the user.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "infra/clock.hpp"

namespace ostrel::chat {

// An instant with the local zone's offset in force at it.
struct LocalDateTime {
  infra::SystemTime instant;
  std::chrono::seconds offset{0};
};

// The local calendar fields of an instant (the zone's offset at it).
struct LocalFields {
  date::year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
  int day_of_year = 0;  // 1-based
};

LocalFields local_fields(std::chrono::sys_seconds instant);

// Absent, blank, "auto" (any case) or unreadable: the current UTC minute;
// else the instant in UTC with its fraction dropped. Always "...Z".
std::string normalize_scheduled_at(const std::optional<std::string>& text);

// date at hour:minute:00 local time; "failed to resolve local datetime" for
// a time the zone skips (or a date out of range).
std::expected<LocalDateTime, std::string> resolve_local_datetime(const date::year_month_day& date, int hour,
                                                                 int minute);

// Unchanged on a whole minute; else the next local minute, its offset recomputed.
LocalDateTime round_up_to_minute_local(const LocalDateTime& value);

// The instant as local time through strftime ("%Y-%m-%d %H:%M").
std::string format_local_time(std::chrono::sys_seconds instant, const char* format);

// The local zone's abbreviation and offset at `instant`: "CST +08:00".
std::string local_zone_text(std::chrono::sys_seconds instant);

// "+08:00" for an offset of eight hours east.
std::string format_utc_offset(std::chrono::seconds offset);

}  // namespace ostrel::chat
