/*
 * Reads the wall clock through one replaceable function and converts time points to and from RFC
 * 3339 text. A mutex guards the injected clock against being replaced while it is read. Both
 * formatters split a time into a day and the rest of that day by flooring, so times before 1970
 * get the right date. The parser checks the whole text before it does any date arithmetic.
 */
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
    // The injected function runs with clock_mutex held, so it must not call now() or
    // set_clock_for_tests() itself: the mutex is not recursive.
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

std::string format_rfc3339(SystemTime t, int offset_minutes) {
  using namespace std::chrono;
  const auto local = time_point_cast<nanoseconds>(t) + minutes(offset_minutes);
  const auto instant = floor<seconds>(local);
  // Never negative, because floor rounds towards the past: half a second before the epoch gives
  // second -1 and 500,000,000 ns, not second 0 and a negative fraction.
  const auto nanos = (local - instant).count();
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  if (nanos != 0) {
    // Picks the shortest of the three widths that loses nothing: 250,000,000 ns gives ".250",
    // 1,500,000 ns gives ".001500" and 1,500 ns gives ".000001500".
    if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
    else text += fmt::format(".{:09}", nanos);
  }
  // The sign is written apart, so the division works on the magnitude: -210 becomes "-03:30".
  const int offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return text + fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
}

std::expected<Rfc3339Time, std::string> parse_rfc3339(std::string_view text) {
  auto number = [&](std::size_t pos, std::size_t width) -> std::optional<int> {
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto invalid = [] { return std::unexpected(std::string("input contains invalid characters")); };
  // The shortest valid text, with a "Z" and no fraction, has 20 characters; this check also keeps
  // the fixed indexes up to 19 in range.
  if (text.size() < 20) return std::unexpected(std::string("premature end of input"));
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  const char separator = text[10];
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (separator != 'T' && separator != 't' && separator != ' ') || text[13] != ':' || text[16] != ':')
    return invalid();
  std::size_t pos = 19;
  std::chrono::nanoseconds fraction{0};
  if (text[pos] == '.') {
    const std::size_t start = ++pos;
    // Nanoseconds that one unit of the current digit is worth: ".25" adds 200,000,000 and
    // 50,000,000. After nine digits it reaches 0, so further digits are accepted but add nothing.
    std::int64_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      fraction += std::chrono::nanoseconds((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return invalid();
  }
  if (pos >= text.size()) return std::unexpected(std::string("premature end of input"));
  int offset = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const auto oh = number(pos + 1, 2), om = number(pos + 4, 2);
    // The colon is read only after both numbers were found, which proves that the text reaches
    // that far.
    if (!oh || !om || text[pos + 3] != ':') return invalid();
    if (*oh > 23 || *om > 59) return std::unexpected(std::string("input is out of range"));
    offset = (text[pos] == '-' ? -1 : 1) * (*oh * 60 + *om);
    pos += 6;
  } else {
    return invalid();
  }
  if (pos != text.size()) return std::unexpected(std::string("trailing input"));
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60)
    return std::unexpected(std::string("input is out of range"));
  // Subtracting the offset turns local time into UTC: 10:00+02:00 has offset 120, so the minutes
  // become -120 and the instant is 08:00 UTC.
  const auto instant = sys_days(date) + hours(*hour) + minutes(*minute - offset) + seconds(*second) + fraction;
  return Rfc3339Time{time_point_cast<SystemTime::duration>(instant), offset};
}

void set_clock_for_tests(std::function<SystemTime()> clock) {
  std::lock_guard lock(clock_mutex);
  injected_clock = std::move(clock);
}

}  // namespace ostrel::infra
