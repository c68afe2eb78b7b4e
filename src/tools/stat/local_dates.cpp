/*
 * Converts between local calendar dates, day counts, texts and instants for the usage ranges. Day
 * arithmetic runs on date::sys_days as a plain day count; the time zone enters only where the
 * current instant becomes a date and where a date's midnight becomes an instant. Stepped and
 * parsed dates pass the same range check, and failures come back as values.
 */
#include "tools/stat/local_dates.hpp"

#include <cstdlib>
#include <variant>

#include "infra/clock.hpp"
#include "infra/local_zone.hpp"

namespace ostrel::tools {

namespace {

constexpr LocalDate first_date{date::year{1}, date::month{1}, date::day{1}};
constexpr LocalDate last_date{date::year{9999}, date::month{12}, date::day{31}};

bool in_range(const date::sys_days& day) {
  return day >= date::sys_days{first_date} && day <= date::sys_days{last_date};
}

// Digits from text[pos], at most `max_digits` of them.
std::expected<int, std::string> read_number(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  if (pos >= text.size()) return std::unexpected(std::string("premature end of input"));
  int value = 0;
  std::size_t digits = 0;
  // The digit cap keeps the value far from int overflow and leaves extra digits for the next step
  // to refuse: "12345-01-01" reads 1234, then fails at the hyphen.
  while (pos < text.size() && digits < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0) return std::unexpected(std::string("input contains invalid characters"));
  return value;
}

std::expected<void, std::string> read_hyphen(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::unexpected(std::string("premature end of input"));
  if (text[pos] != '-') return std::unexpected(std::string("input contains invalid characters"));
  ++pos;
  return {};
}

}  // namespace

LocalDate today_local_date() {
  const auto now = date::floor<std::chrono::seconds>(infra::now());
  // The offset is added before flooring to days, so 23:30 UTC at an offset of +2 hours gives the
  // next date.
  const auto offset = infra::local_utc_offset(now);
  return LocalDate{date::floor<date::days>(now + offset)};
}

std::optional<LocalDate> add_local_days(const LocalDate& from, std::int64_t days) {
  const std::int64_t start = date::sys_days{from}.time_since_epoch().count();
  // Far beyond the supported range either way: no overflow on the way there.
  if (days > 4'000'000 || days < -4'000'000) return std::nullopt;
  // The whole supported range spans fewer than 4,000,000 days, so the limit above refuses no valid
  // step. 9999-12-31 plus 1 day passes that limit and is refused here.
  const date::sys_days day{date::days{start + days}};
  if (!in_range(day)) return std::nullopt;
  return LocalDate{day};
}

std::int64_t days_since_first_local_date(const LocalDate& date) {
  return (date::sys_days{date} - date::sys_days{first_date}).count();
}

std::expected<LocalDate, std::string> parse_local_date(std::string_view text) {
  std::size_t pos = 0;
  auto year = read_number(text, pos, 4);
  if (!year) return std::unexpected(year.error());
  if (auto hyphen = read_hyphen(text, pos); !hyphen) return std::unexpected(hyphen.error());
  auto month = read_number(text, pos, 2);
  if (!month) return std::unexpected(month.error());
  if (auto hyphen = read_hyphen(text, pos); !hyphen) return std::unexpected(hyphen.error());
  auto day = read_number(text, pos, 2);
  if (!day) return std::unexpected(day.error());
  if (pos != text.size()) return std::unexpected(std::string("trailing input"));
  const LocalDate parsed{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                         date::day{static_cast<unsigned>(*day)}};
  // ok() refuses days the calendar lacks, such as 2023-02-30, before the conversion could roll
  // them over into March. 0000-01-01 passes ok() and fails the range check.
  if (!parsed.ok() || !in_range(date::sys_days{parsed})) return std::unexpected(std::string("input is out of range"));
  return parsed;
}

std::expected<std::uint64_t, std::string> local_date_start_ms(const LocalDate& day) {
  const date::local_seconds midnight{date::local_days{day}};
  const auto lookup = infra::lookup_local_time(midnight.time_since_epoch());
  if (lookup.kind == infra::LocalTimeLookup::Kind::nonexistent)
    return std::unexpected(std::string("Failed to map local date start to timestamp"));
  // Unique, or the earlier of two: the period before the clocks went back.
  const date::sys_seconds instant = lookup.first;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  // Midnight of 1970-01-01 one hour ahead of UTC is -3,600,000 ms; cast to unsigned it would
  // become a huge value, so it turns into 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace ostrel::tools
