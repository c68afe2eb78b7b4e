/*
 * Groups the session index into periods the user can choose from, turns the chosen ids back into
 * sessions, and formats local times for the report code. Periods are half-open ranges of local day
 * numbers, so placing a session takes two integer comparisons. build_range_selection_for_language
 * derives the buckets from today's date, sorts the entries into them and drops the empty ones.
 * resolve_sessions matches an answer against the ids held in its own RangeSelection, so the
 * selection that was offered must be kept until the answer arrives.
 */
#include "chat/report/report_ranges.hpp"

#include <chrono>

#include <date/date.h>
#include <date/iso_week.h>
#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/local_zone.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"
#include "tools/stat/local_dates.hpp"

namespace ostrel::chat {

namespace {

using runtime::SessionIndexEntry;

// 9999-12-31T23:59:59.999Z: the last instant a four-digit year can show.
constexpr std::uint64_t last_shown_millis = 253'402'300'799'999;

// A date and time of day already shifted to the local zone; `time` is the part since local
// midnight and never negative.
struct LocalTime {
  date::year_month_day day;
  date::hh_mm_ss<std::chrono::seconds> time{std::chrono::seconds{0}};
};

// A time past the limit becomes the epoch, not the limit itself, which also keeps the value well
// inside the signed range of the cast. Milliseconds are dropped: 1999 gives second 1.
std::chrono::sys_seconds creation_instant(std::uint64_t unix_millis) {
  if (unix_millis > last_shown_millis) unix_millis = 0;
  return std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(unix_millis / 1000)}};
}

// The shift comes before the split into day and time. Flooring, unlike integer division, also
// holds before 1970: instant 0 at an offset of -5 hours is -18000 seconds, which gives 1969-12-31
// and 19:00:00.
LocalTime local_time_of(std::uint64_t unix_millis) {
  const auto instant = creation_instant(unix_millis);
  const auto local = instant + infra::local_utc_offset(instant);
  const auto day = date::floor<date::days>(local);
  return {date::year_month_day{date::sys_days{day.time_since_epoch()}},
          date::hh_mm_ss<std::chrono::seconds>{local - day}};
}

// The local day of a creation time as days since 1970-01-01.
std::int64_t local_day_number(std::uint64_t unix_millis, infra::LocalOffsets& offsets) {
  // The offset is looked up for the session's own instant, not for now, so a session from the
  // other side of a clock change keeps its right day. 2025-01-01T23:30Z lies in day 20089, but at
  // +2 hours it counts as 20090.
  const auto instant = creation_instant(unix_millis);
  return date::floor<date::days>(instant + offsets.at(instant)).time_since_epoch().count();
}

std::string day_id(const date::year_month_day& day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// The year is the ISO week's year, which can differ from the calendar year: 2024-12-30 gives
// "2025-W01". Pairing the week with the calendar year would put it at the wrong end of 2024.
std::string week_id(const date::year_month_day& day) {
  const iso_week::year_weeknum_weekday week{date::sys_days{day}};
  return fmt::format("{}-W{:02}", static_cast<int>(week.year()), static_cast<unsigned>(week.weeknum()));
}

std::string month_id(int year, unsigned month) { return fmt::format("{}-{:02}", year, month); }

// Goes through a day count, so month and year ends need no special care: three days before
// 2025-03-02 is 2025-02-27. A negative count moves forward.
date::year_month_day days_before(const date::year_month_day& day, int days) {
  return date::year_month_day{date::sys_days{day} - date::days{days}};
}

// The index is the distance from today. Both switches return for every language, so only an index
// of 2 or more reaches the bare date.
std::string daily_label(ReportLanguage language, int index, const std::string& date) {
  if (index == 0) {
    switch (language) {
      case ReportLanguage::zh: return "今天 " + date;
      case ReportLanguage::ja: return "今日 " + date;
      case ReportLanguage::en: return "Today " + date;
    }
  }
  if (index == 1) {
    switch (language) {
      case ReportLanguage::zh: return "昨天 " + date;
      case ReportLanguage::ja: return "昨日 " + date;
      case ReportLanguage::en: return "Yesterday " + date;
    }
  }
  return date;
}

std::string question_text(ReportType type, ReportLanguage language) {
  switch (type) {
    case ReportType::daily:
      return language == ReportLanguage::zh   ? "请选择要生成日报的日期："
             : language == ReportLanguage::ja ? "日次レポートの日付を選択してください:"
                                              : "Select the date for the daily report:";
    case ReportType::weekly:
      return language == ReportLanguage::zh   ? "请选择要生成周报的周次："
             : language == ReportLanguage::ja ? "週次レポートの週を選択してください:"
                                              : "Select the week for the weekly report:";
    case ReportType::monthly:
      return language == ReportLanguage::zh   ? "请选择要生成月报的月份："
             : language == ReportLanguage::ja ? "月次レポートの月を選択してください:"
                                              : "Select the month for the monthly report:";
    // The recent type leaves the switch for the text below it, so the function returns a question
    // for that type too.
    case ReportType::recent: break;
  }
  return language == ReportLanguage::zh   ? "请选择要生成报告的会话："
         : language == ReportLanguage::ja ? "レポートに含めるセッションを選択してください:"
                                          : "Select the sessions for the report:";
}

// Local days since 1970-01-01 that a bucket covers: [first, end).
struct DayRange {
  std::int64_t first = 0;
  std::int64_t end = 0;
};

std::int64_t day_number(const date::year_month_day& day) { return date::sys_days{day}.time_since_epoch().count(); }

// Parallel lists: days[i] is the range of buckets[i]. A branch that adds to one must add to the
// other, since entries are placed by index.
struct PeriodBuckets {
  std::vector<DateBucket> buckets;
  std::vector<DayRange> days;  // the days of each bucket
};

PeriodBuckets period_buckets(ReportType type, ReportLanguage language) {
  // Read once, so that all buckets of a selection agree even when midnight passes during the call.
  const auto today = tools::today_local_date();
  PeriodBuckets periods;
  auto& buckets = periods.buckets;
  auto& days = periods.days;
  switch (type) {
    case ReportType::daily:
      for (int i = 0; i < 7; ++i) {
        std::string id = day_id(days_before(today, i));
        // Built before the id is moved away in the next statement, because the label is made from
        // it.
        std::string label = daily_label(language, i, id);
        buckets.push_back({std::move(id), std::move(label), {}, true});
        days.push_back({day_number(today) - i, day_number(today) - i + 1});
      }
      break;
    case ReportType::weekly: {
      const date::weekday weekday{date::sys_days{today}};
      // The difference of two weekdays is always 0 to 6, so Sunday counts six days back, not one
      // forward: on Sunday 2025-01-19 the week starts on 2025-01-13.
      const auto monday = days_before(today, static_cast<int>((weekday - date::Monday).count()));
      for (int i = 0; i < 4; ++i) {
        const auto start = days_before(monday, 7 * i);
        // Minus six days before is six days after: the Sunday shown in the label, 1/19 for a start
        // of 1/13. The range stored below ends a day later because its end is exclusive.
        const auto end = days_before(start, -6);
        const iso_week::year_weeknum_weekday week{date::sys_days{start}};
        buckets.push_back({week_id(start),
                           weekly_range_label(language, static_cast<unsigned>(week.weeknum()),
                                              static_cast<unsigned>(start.month()), static_cast<unsigned>(start.day()),
                                              static_cast<unsigned>(end.month()), static_cast<unsigned>(end.day())),
                           {},
                           true});
        days.push_back({day_number(start), day_number(start) + 7});
      }
      break;
    }
    case ReportType::monthly: {
      // Months are counted in one running number, with January as remainder 0, so stepping back
      // over a new year is plain subtraction. January 2025 is 24300; one less is 24299, which
      // divides into year 2024 and remainder 11, thus December.
      const long current = static_cast<long>(static_cast<int>(today.year())) * 12 +
                           static_cast<long>(static_cast<unsigned>(today.month())) - 1;
      for (long i = 0; i < 6; ++i) {
        const long number = current - i;
        const int year = static_cast<int>(number / 12);
        const unsigned month = static_cast<unsigned>(number % 12) + 1;
        std::string id = month_id(year, month);
        std::string label = language == ReportLanguage::en ? id : fmt::format("{}年{}月", year, month);
        buckets.push_back({std::move(id), std::move(label), {}, true});
        const date::year_month first{date::year{year}, date::month{month}};
        // The end is the first day of the following month, which spares any table of month lengths
        // and carries December into the next year. February 2025 covers [20120, 20148), 28 days.
        days.push_back({day_number(first / date::day{1}), day_number((first + date::months{1}) / date::day{1})});
      }
      break;
    }
    case ReportType::recent: break;
  }
  return periods;
}

}  // namespace

ReportType report_type_from_text(std::string_view text) {
  if (text == "daily") return ReportType::daily;
  if (text == "weekly") return ReportType::weekly;
  if (text == "monthly") return ReportType::monthly;
  return ReportType::recent;
}

ReportLanguage report_language(std::optional<std::string_view> language) {
  const auto normalised = runtime::normalize_ui_language_pref(language);
  if (normalised == "zh") return ReportLanguage::zh;
  if (normalised == "ja") return ReportLanguage::ja;
  return ReportLanguage::en;
}

std::string report_label(ReportType type, std::optional<std::string_view> language_text) {
  const auto language = report_language(language_text);
  const auto pick = [&](const char* en, const char* zh, const char* ja) {
    return std::string(language == ReportLanguage::zh ? zh : language == ReportLanguage::ja ? ja : en);
  };
  switch (type) {
    case ReportType::daily: return pick("Daily Report", "日报", "日次レポート");
    case ReportType::weekly: return pick("Weekly Report", "周报", "週次レポート");
    case ReportType::monthly: return pick("Monthly Report", "月报", "月次レポート");
    case ReportType::recent: break;
  }
  return pick("Recent Sessions Report", "最近会话报告", "最近のセッションレポート");
}

RangeSelection build_range_selection_for_language(ReportType type, const std::vector<SessionIndexEntry>& entries,
                                                  std::optional<std::string_view> language_text) {
  RangeSelection selection;
  // May stay without a value, while `language` below has then already settled on English.
  selection.language = runtime::normalize_ui_language_pref(language_text);
  const auto language = report_language(language_text);
  selection.question = question_text(type, language);

  if (type == ReportType::recent) {
    infra::LocalOffsets offsets;
    // Nothing is sorted here, so which ten sessions are offered depends on the order of the index.
    for (std::size_t i = 0; i < entries.size() && i < 10; ++i) {
      const auto& entry = entries[i];
      const date::year_month_day day{date::sys_days{date::days{local_day_number(entry.created_at, offsets)}}};
      // The session's own id serves as the bucket id, and the one entry is stored with it, so an
      // answer resolves the same way as for periods.
      selection.buckets.push_back(
          {entry.id, fmt::format("{} — {}", day_id(day), truncate_chars(entry.title, 40)), {entry}, false});
    }
    return selection;
  }

  auto periods = period_buckets(type, language);
  // One pass finds each entry's bucket; the copies follow into lists of their final size.
  infra::LocalOffsets offsets;
  // Marks an entry that falls in no period. Bucket indexes fit a byte and cannot reach this value,
  // as there are at most seven buckets; a type with 255 or more would need a wider index.
  constexpr std::uint8_t no_bucket = 0xff;
  std::vector<std::uint8_t> bucket_of(entries.size(), no_bucket);
  std::vector<std::size_t> counts(periods.buckets.size(), 0);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::int64_t day = local_day_number(entries[e].created_at, offsets);
    // The ranges do not overlap, so the first match is the only one. An entry older than the last
    // range or later than the newest keeps the marker and is left out.
    for (std::size_t b = 0; b < periods.days.size(); ++b)
      if (day >= periods.days[b].first && day < periods.days[b].end) {
        bucket_of[e] = static_cast<std::uint8_t>(b);
        ++counts[b];
        break;
      }
  }
  for (std::size_t b = 0; b < counts.size(); ++b) periods.buckets[b].sessions.reserve(counts[b]);
  // A second walk in index order keeps that order within each bucket.
  for (std::size_t e = 0; e < entries.size(); ++e)
    if (bucket_of[e] != no_bucket) periods.buckets[bucket_of[e]].sessions.push_back(entries[e]);
  selection.buckets = std::move(periods.buckets);
  // Done last, because bucket_of and periods.days refer to buckets by their position before any is
  // removed.
  std::erase_if(selection.buckets, [](const DateBucket& bucket) { return bucket.sessions.empty(); });
  return selection;
}

// The result follows the order of the answer, not of the offer. An empty answer, or an id that was
// not offered, adds nothing and is no error.
std::vector<SessionIndexEntry> RangeSelection::resolve_sessions(std::string_view answer) const {
  std::vector<SessionIndexEntry> sessions;
  while (true) {
    const auto cut = answer.find(", ");
    const auto piece = infra::trim_whitespace(answer.substr(0, cut));
    if (!piece.empty())
      for (const auto& bucket : buckets)
        if (bucket.id == piece) sessions.insert(sessions.end(), bucket.sessions.begin(), bucket.sessions.end());
    // Must come before the prefix is removed: npos + 2 would wrap round to 1. For "2025-01-02,
    // 2025-01-01" the first cut is 10, twelve bytes go, and the second round finds no separator
    // and ends here.
    if (cut == std::string_view::npos) break;
    answer.remove_prefix(cut + 2);
  }
  return sessions;
}

std::string session_count_label(std::size_t count, std::optional<std::string_view> language) {
  switch (report_language(language)) {
    case ReportLanguage::zh: return fmt::format("{} 个会话", count);
    case ReportLanguage::ja: return fmt::format("{} 件のセッション", count);
    case ReportLanguage::en: break;
  }
  // Only English has a separate singular; zero takes the plural form.
  return count == 1 ? std::string("1 session") : fmt::format("{} sessions", count);
}

std::string weekly_range_label(ReportLanguage language, std::uint32_t week, std::uint32_t start_month,
                               std::uint32_t start_day, std::uint32_t end_month, std::uint32_t end_day) {
  switch (language) {
    case ReportLanguage::zh:
      return fmt::format("第{}周 {}/{} - {}/{}", week, start_month, start_day, end_month, end_day);
    case ReportLanguage::ja:
      return fmt::format("第{}週 {}/{} - {}/{}", week, start_month, start_day, end_month, end_day);
    case ReportLanguage::en: break;
  }
  return fmt::format("Week {} {}/{} - {}/{}", week, start_month, start_day, end_month, end_day);
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  const auto prefix = infra::utf8_prefix(text, max_chars);
  // Equal byte lengths mean nothing was cut. The ellipsis comes on top of the limit, so a cut text
  // has max_chars + 1 characters.
  if (prefix.size() == text.size()) return std::string(text);
  return std::string(prefix) + "…";
}

std::string report_local_time(std::uint64_t unix_millis, std::string_view pattern) {
  const auto local = local_time_of(unix_millis);
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '%' at the very end is copied as it is, which also keeps the ++i below inside the pattern.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': out += fmt::format("{:04}", static_cast<int>(local.day.year())); break;
      case 'm': out += fmt::format("{:02}", static_cast<unsigned>(local.day.month())); break;
      case 'd': out += fmt::format("{:02}", static_cast<unsigned>(local.day.day())); break;
      case 'H': out += fmt::format("{:02}", local.time.hours().count()); break;
      case 'M': out += fmt::format("{:02}", local.time.minutes().count()); break;
      case 'S': out += fmt::format("{:02}", local.time.seconds().count()); break;
      // An unknown letter stays in the text together with its '%', so "%y" comes out as "%y" and
      // "%%" as both signs.
      default: out += '%', out += pattern[i];
    }
  }
  return out;
}

}  // namespace ostrel::chat
