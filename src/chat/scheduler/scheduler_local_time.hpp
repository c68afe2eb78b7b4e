#pragma once
// The local wall clock as the scheduler reads and shows it: the process's
// time zone (TZ), instants read from and written as local "%Y-%m-%d %H:%M".
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::chat {

struct LocalClockFields {
  int hour = 0;
  int minute = 0;
};

LocalClockFields local_clock_fields(std::chrono::sys_seconds instant);

// The instant as local time through strftime ("%Y-%m-%d %H:%M").
std::string format_local_time(std::chrono::sys_seconds instant, const char* format);

// The local zone's abbreviation and offset at `instant`: "CST +08:00".
std::string local_zone_text(std::chrono::sys_seconds instant);

// "YYYY-MM-DD HH:MM" read as local time. Errors: a text of another shape, a
// date that does not exist, a time the zone skips (a daylight-saving gap).
std::expected<std::chrono::sys_seconds, std::string> local_datetime_to_instant(std::string_view text);

}  // namespace ostrel::chat
