#pragma once
// Local calendar dates of the system's time zone (the zone `TZ` names, else
// the system's own), with the zone rules of the date library: today's date,
// a date's local midnight as an instant, and "YYYY-MM-DD" texts. Dates run
// from 0001-01-01 to 9999-12-31; a step outside that range is refused.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace ostrel::tools {

using LocalDate = date::year_month_day;

// The current local date, from the clock seam.
LocalDate today_local_date();

// The date `days` after (negative: before) `from`; none outside the supported range.
std::optional<LocalDate> add_local_days(const LocalDate& from, std::int64_t days);

// Days between the first supported date and `date`.
std::int64_t days_since_first_local_date(const LocalDate& date);

// Year, month and day separated by hyphens; months and days of one or two
// digits. Errors: "premature end of input", "input contains invalid
// characters", "input is out of range", "trailing input".
std::expected<LocalDate, std::string> parse_local_date(std::string_view text);

// The instant of the date's local 00:00:00 in milliseconds since the epoch (0
// before it): the earlier one when midnight occurs twice, and
// "Failed to map local date start to timestamp" when it does not occur.
std::expected<std::uint64_t, std::string> local_date_start_ms(const LocalDate& date);

}  // namespace ostrel::tools
