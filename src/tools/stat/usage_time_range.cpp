/*
 * Turns a range request into a half-open pair of millisecond bounds. The preset picks a first
 * local date and the date after the last one, and both are mapped to their local midnights, so a
 * day on which the clocks change keeps its true length of, say, 23 or 25 hours. The custom preset
 * resolves its two bounds separately and then checks their order. Failures travel back as texts,
 * with no partial range.
 */
#include "tools/stat/usage_time_range.hpp"

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "tools/stat/local_dates.hpp"

namespace ostrel::tools {

namespace {

using infra::Json;

// The returned pointer, and the text views taken from it below, refer into `input`, which must
// outlive them.
const Json* range_member(const Json& input, std::string_view key) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(key);
  return it == input.end() ? nullptr : &*it;
}

// Takes `after_last` as an optional so that callers can pass the result of add_local_days
// directly; `no_next_day` is the error text when that step left the supported range. The order of
// the two dates is not checked here, so callers pass them in order.
std::expected<UsageTimeRange, std::string> between(const LocalDate& first, const std::optional<LocalDate>& after_last,
                                                   const char* no_next_day) {
  if (!after_last) return std::unexpected(std::string(no_next_day));
  auto start = local_date_start_ms(first);
  if (!start) return std::unexpected(start.error());
  auto end = local_date_start_ms(*after_last);
  if (!end) return std::unexpected(end.error());
  return UsageTimeRange{*start, *end};
}

std::expected<UsageTimeRange, std::string> one_day(const LocalDate& day) {
  return between(day, add_local_days(day, 1), "Failed to resolve next local date");
}

std::expected<UsageTimeRange, std::string> this_month(const LocalDate& today) {
  const LocalDate first = today.year() / today.month() / date::day{1};
  // Adding a month to a date::month wraps from December to January without touching the year, so
  // December needs its own branch: 2024-12 gives 2025-01-01, while 2024-04 gives 2024-05-01.
  const LocalDate next = today.month() == date::December ? (today.year() + date::years{1}) / date::January / 1
                                                         : today.year() / (today.month() + date::months{1}) / 1;
  if (!first.ok()) return std::unexpected(std::string("Failed to resolve local month start"));
  if (!next.ok() || next.year() > date::year{9999})
    return std::unexpected(std::string("Failed to resolve next local month start"));
  return between(first, next, "Failed to resolve next local month start");
}

std::expected<UsageTimeRange, std::string> last_n_days(const Json& input, const LocalDate& today) {
  const Json* days = range_member(input, "days");
  std::uint64_t count = 0;
  // A JSON integer may be held as unsigned or signed, so both are accepted. Zero, negative
  // numbers, fractions, strings and a missing key leave the count at 0 and are refused below.
  if (days && days->is_number_unsigned()) count = days->get<std::uint64_t>();
  else if (days && days->is_number_integer() && days->get<std::int64_t>() > 0) count = days->get<std::int64_t>();
  if (count < 1) return std::unexpected(std::string("stat last_n_days preset requires positive integer days"));
  // Compared as unsigned before the negation below, so a huge count can neither overflow the
  // signed type nor step past the first supported date.
  if (count - 1 > static_cast<std::uint64_t>(days_since_first_local_date(today)))
    return std::unexpected(std::string("stat last_n_days days is too large to resolve"));
  // Today is one of the days, hence count - 1: 7 days on 2024-03-10 start on 2024-03-04 and end at
  // the start of 2024-03-11.
  auto first = add_local_days(today, -static_cast<std::int64_t>(count - 1));
  if (!first) return std::unexpected(std::string("stat last_n_days days is too large to resolve"));
  return between(*first, add_local_days(today, 1), "Failed to resolve next local date");
}

std::expected<UsageTimeRange, std::string> named_local_date(const Json& input) {
  const Json* value = range_member(input, "local_date");
  const std::string_view text =
      value && value->is_string() ? infra::trim_whitespace(value->get_ref<const std::string&>()) : std::string_view();
  if (text.empty()) return std::unexpected(std::string("stat local_date preset requires local_date"));
  auto day = parse_local_date(text);
  if (!day) return std::unexpected(fmt::format("stat local_date must use YYYY-MM-DD: {}", day.error()));
  return one_day(*day);
}

std::expected<UsageTimeRange, std::string> custom(const Json& input) {
  auto start = parse_local_date_boundary_ms(input, "from_date", false);
  if (!start) return std::unexpected(start.error());
  auto end = parse_local_date_boundary_ms(input, "to_date", true);
  if (!end) return std::unexpected(end.error());
  // A missing key comes back as an empty optional, not as an error, so this message covers either
  // bound being absent; a bound that is present but unreadable has already returned an error
  // naming its key.
  if (!*start || !*end)
    return std::unexpected(std::string("stat custom range requires from_date and to_date in YYYY-MM-DD format"));
  // Equal dates pass, since the end bound is the start of the following day. Dates well before
  // 1970 have both bounds at 0 and are refused: 1950-01-01 to 1960-01-01 compares 0 with 0.
  if (**start >= **end) return std::unexpected(std::string("stat custom range requires from boundary before to boundary"));
  return UsageTimeRange{**start, **end};
}

}  // namespace

// The result has three outcomes: an error for a key whose value is not a string, is blank or is no
// valid date, an empty optional for a missing key, and otherwise the bound. With `end_bound`,
// "2024-05-01" yields the start of 2024-05-02, which makes the named day part of the range.
std::expected<std::optional<std::uint64_t>, std::string> parse_local_date_boundary_ms(const Json& input,
                                                                                      std::string_view key,
                                                                                      bool end_bound) {
  const Json* value = range_member(input, key);
  if (!value) return std::optional<std::uint64_t>{};
  const std::string_view text =
      value->is_string() ? infra::trim_whitespace(value->get_ref<const std::string&>()) : std::string_view();
  if (text.empty()) return std::unexpected(fmt::format("stat custom {} must use YYYY-MM-DD", key));
  auto day = parse_local_date(text);
  if (!day) return std::unexpected(fmt::format("stat custom {} must use YYYY-MM-DD: {}", key, day.error()));
  std::optional<LocalDate> bound = *day;
  if (end_bound) bound = add_local_days(*day, 1);
  if (!bound) return std::unexpected(std::string("Failed to resolve next local date"));
  auto start = local_date_start_ms(*bound);
  if (!start) return std::unexpected(start.error());
  return std::optional<std::uint64_t>(*start);
}

std::expected<UsageTimeRange, std::string> usage_time_range_from_input(const Json& input) {
  const Json* preset_value = range_member(input, "preset");
  // A preset that is missing or not a string means "custom".
  const std::string preset =
      preset_value && preset_value->is_string() ? preset_value->get<std::string>() : std::string("custom");
  if (preset == "custom") return custom(input);
  if (preset == "local_date") return named_local_date(input);

  // Read once, so every bound of the request rests on the same day even if midnight passes
  // meanwhile. The two presets above do not depend on the current date.
  const LocalDate today = today_local_date();
  if (preset == "today") return one_day(today);
  if (preset == "yesterday") {
    auto yesterday = add_local_days(today, -1);
    if (!yesterday) return std::unexpected(std::string("Failed to resolve next local date"));
    return between(*yesterday, today, "Failed to resolve next local date");
  }
  if (preset == "this_week") {
    // Monday of the current week (ISO weeks: Sunday is its last day).
    const date::weekday weekday{date::sys_days{today}};
    // The difference of two weekdays lies between 0 and 6, so Sunday gives 6 and not -1: Sunday
    // 2024-05-19 leads to Monday 2024-05-13 and an end at the start of 2024-05-20.
    const auto since_monday = static_cast<std::int64_t>((weekday - date::Monday).count());
    auto monday = add_local_days(today, -since_monday);
    if (!monday) return std::unexpected(std::string("Failed to resolve next local date"));
    return between(*monday, add_local_days(*monday, 7), "Failed to resolve next local date");
  }
  if (preset == "this_month") return this_month(today);
  if (preset == "last_n_days") return last_n_days(input, today);
  return std::unexpected(fmt::format(
      "stat preset must be today, yesterday, this_week, this_month, local_date, last_n_days, or custom, got '{}'",
      preset));
}

}  // namespace ostrel::tools
