// The range question of the report tool over a fixed index: which buckets a
// report type offers, under which labels, and which sessions an answer picks.
#include "chat/report/report_ranges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixture.hpp"

namespace ostrel::chat {
namespace {

using test_support::index_entry;
using test_support::ReportClock;

// Friday 2027-01-01 12:00 in Los Angeles (UTC-8).
constexpr std::uint64_t new_year_noon = 1798833600000;

// Index order: newest first.
const std::vector<runtime::SessionIndexEntry> kIndex = {
    index_entry("jan1", 1798819200000, "New year"),         // 2027-01-01 08:00
    index_entry("dec29", 1798567200000, "Tuesday"),         // 2026-12-29 10:00
    index_entry("sun", 1798443000000, "Sunday late"),       // 2026-12-27 23:30, Monday 07:30 in UTC
    index_entry("nov", 1793556000000, "Long ago"),          // 2026-11-01 10:00
};

// A bucket cut down to what the tests compare: its id, its label and the ids of its sessions. The
// question and show_count are left out, so tests that care about them check them separately.
struct Shown {
  std::string id;
  std::string label;
  std::vector<std::string> sessions;
  // The defaulted comparison goes member by member and compares the session ids in sequence, so a
  // bucket with the right sessions in another order does not match.
  bool operator==(const Shown&) const = default;
};

// Keeps the order of the buckets and of the sessions in each, so one EXPECT_EQ on the result also
// checks the sorting.
std::vector<Shown> shown(const RangeSelection& selection) {
  std::vector<Shown> out;
  for (const auto& bucket : selection.buckets) {
    Shown item{bucket.id, bucket.label, {}};
    for (const auto& session : bucket.sessions) item.sessions.push_back(session.id);
    out.push_back(std::move(item));
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// Without it a failed comparison would print the struct as raw bytes.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.id << " | " << s.label << " |";
  for (const auto& id : s.sessions) *os << " " << id;
}

// One index is grouped four ways at the same fixed moment. Friday noon puts "nov" outside the
// daily and weekly offers, while the monthly and recent ones still reach it.
TEST(ReportRanges, EachReportTypeGroupsTheIndexByLocalDayWeekMonthOrSession) {
  // Has to exist before any selection is built, because the day a session belongs to follows from
  // TZ. "sun" is Monday 07:30 in UTC but Sunday 23:30 here, which places it under 2026-12-27 and
  // in week 52.
  const ReportClock clock("America/Los_Angeles", new_year_noon);
  struct Case {
    ReportType type;
    // A null pointer stands for a call without a language and expects English texts, as does "fr".
    // " ZH" expects Chinese, so blanks and case around a language code do not count.
    const char* language;
    std::vector<Shown> expected;
    std::string question;
  };
  const std::vector<Case> cases = {
      {ReportType::daily,
       "en",
       {{"2027-01-01", "Today 2027-01-01", {"jan1"}},
        {"2026-12-29", "2026-12-29", {"dec29"}},
        {"2026-12-27", "2026-12-27", {"sun"}}},
       "Select the date for the daily report:"},
      // The current week started in December: its sessions of both years in
      // one bucket under the ISO week-based year; the late Sunday stays in
      // its own week although UTC already had Monday.
      {ReportType::weekly,
       nullptr,
       {{"2026-W53", "Week 53 12/28 - 1/3", {"jan1", "dec29"}}, {"2026-W52", "Week 52 12/21 - 12/27", {"sun"}}},
       "Select the week for the weekly report:"},
      {ReportType::weekly,
       " ZH",
       {{"2026-W53", "第53周 12/28 - 1/3", {"jan1", "dec29"}}, {"2026-W52", "第52周 12/21 - 12/27", {"sun"}}},
       "请选择要生成周报的周次："},
      {ReportType::monthly,
       "ja",
       {{"2027-01", "2027年1月", {"jan1"}}, {"2026-12", "2026年12月", {"dec29", "sun"}},
        {"2026-11", "2026年11月", {"nov"}}},
       "月次レポートの月を選択してください:"},
      {ReportType::recent,
       "fr",
       {{"jan1", "2027-01-01 — New year", {"jan1"}},
        {"dec29", "2026-12-29 — Tuesday", {"dec29"}},
        {"sun", "2026-12-27 — Sunday late", {"sun"}},
        {"nov", "2026-11-01 — Long ago", {"nov"}}},
       "Select the sessions for the report:"},
  };
  for (const auto& c : cases) {
    // The null case is turned into nullopt first, since a string_view must not be built from a
    // null pointer.
    const auto selection = build_range_selection_for_language(
        c.type, kIndex, c.language ? std::optional<std::string_view>(c.language) : std::nullopt);
    EXPECT_EQ(shown(selection), c.expected) << c.question;
    EXPECT_EQ(selection.question, c.question);
    // Day, week and month buckets ask for a session count beside their label. A recent bucket
    // holds one session, so a count would tell nothing.
    for (const auto& bucket : selection.buckets) EXPECT_EQ(bucket.show_count, c.type != ReportType::recent);
  }
  // Yesterday has its own words.
  const ReportClock later("America/Los_Angeles", new_year_noon + 2 * 86'400'000ull);
  // Two days on, today is 2027-01-03 and the daily offer covers today and the six days before it,
  // back to 12-28. "dec29" is still in and "sun" has dropped out. January 1st is now two days back
  // and its label is the bare date.
  EXPECT_EQ(shown(build_range_selection_for_language(ReportType::daily, kIndex, "zh")),
            (std::vector<Shown>{{"2027-01-01", "2027-01-01", {"jan1"}}, {"2026-12-29", "2026-12-29", {"dec29"}}}));
  // A third clock on top of two that are still alive: the newest one decides the time. They are
  // destroyed in reverse order, each putting back the TZ it found.
  const ReportClock next_day("America/Los_Angeles", new_year_noon + 86'400'000ull);
  // On 2027-01-02 the offer reaches back to 12-27, so "sun" is in again as the oldest day.
  EXPECT_EQ(shown(build_range_selection_for_language(ReportType::daily, kIndex, "ja")),
            (std::vector<Shown>{{"2027-01-01", "昨日 2027-01-01", {"jan1"}}, {"2026-12-29", "2026-12-29", {"dec29"}},
                                {"2026-12-27", "2026-12-27", {"sun"}}}));
}

// Checks two limits: how many months the monthly offer spans, and how many sessions and title
// characters the recent offer shows.
TEST(ReportRanges, MonthsReachBackAcrossTheYearEndAndRecentKeepsTenSessions) {
  // Wednesday 2027-02-10 09:00 in Shanghai.
  const ReportClock clock("Asia/Shanghai", 1802221200000);
  const std::vector<runtime::SessionIndexEntry> index = {
      index_entry("feb", 1801447200000),  // 2027-02-01
      index_entry("dec", 1797300000000),  // 2026-12-15
      index_entry("sep", 1790780400000),  // 2026-09-30 23:00
      index_entry("aug", 1788188400000),  // 2026-08-31 23:00: seven months back
  };
  // With February counted as the first month, September is the sixth and still offered, and August
  // is the seventh and left out. January, November and October hold no session and get no bucket.
  EXPECT_EQ(shown(build_range_selection_for_language(ReportType::monthly, index, std::nullopt)),
            (std::vector<Shown>{{"2027-02", "2027-02", {"feb"}}, {"2026-12", "2026-12", {"dec"}},
                                {"2026-09", "2026-09", {"sep"}}}));

  // Exactly the longest title that is shown whole; the two titles changed below are one character
  // longer.
  const std::string forty(40, 'x');
  std::vector<runtime::SessionIndexEntry> many;
  // All twelve share one creation time, so the expected buckets s0 to s9 follow the index order,
  // and s10 and s11 are dropped.
  for (int i = 0; i < 12; ++i) many.push_back(index_entry("s" + std::to_string(i), 1801447200000, forty));
  many[1].title = forty + "y";
  // 41 characters in 45 bytes. The cut has to count characters: the first 40 end after the first
  // Chinese one, at byte 42, where a cut at 40 bytes would split it.
  many[2].title = std::string(39, 'x') + "题目";
  const auto recent = build_range_selection_for_language(ReportType::recent, many, std::nullopt);
  // An assertion that stops the test, because back() and the indexing below need the buckets to
  // exist.
  ASSERT_EQ(recent.buckets.size(), 10u);
  EXPECT_EQ(recent.buckets.back().id, "s9");
  EXPECT_EQ(recent.buckets[0].label, "2027-02-01 — " + forty);
  EXPECT_EQ(recent.buckets[1].label, "2027-02-01 — " + forty + "…");
  EXPECT_EQ(recent.buckets[2].label, "2027-02-01 — " + std::string(39, 'x') + "题…");

  // Nothing in the index: nothing to offer, whatever the type.
  for (auto type : {ReportType::daily, ReportType::weekly, ReportType::monthly, ReportType::recent})
    EXPECT_TRUE(build_range_selection_for_language(type, {}, "en").buckets.empty());
}

// Only 23 hours lie between "before" and "after", although both read 23:30 on neighbouring days.
// The local day therefore has to be worked out with the offset valid at each session's own time.
TEST(ReportRanges, LateEveningSessionsKeepTheirDayOnBothSidesOfAClockChange) {
  // Monday 2027-03-15 12:00 in Los Angeles; summer time began on Sunday 03-14 at 02:00.
  const ReportClock clock("America/Los_Angeles", 1805137200000);
  const std::vector<runtime::SessionIndexEntry> index = {
      index_entry("after", 1805092200000),   // Sunday 23:30 PDT
      index_entry("before", 1805009400000),  // Saturday 23:30 PST
      index_entry("week", 1804577400000),    // Monday 03-08 23:30 PST
  };
  // With Monday's summer offset, "before" would read Sunday 00:30 and join the wrong day. "week"
  // is seven days back, one more than the daily offer covers.
  EXPECT_EQ(shown(build_range_selection_for_language(ReportType::daily, index, "en")),
            (std::vector<Shown>{{"2027-03-14", "Yesterday 2027-03-14", {"after"}},
                                {"2027-03-13", "2027-03-13", {"before"}}}));
  // The current week began this Monday and has no session, so the week before it is the sole
  // bucket, from its first evening to its last.
  EXPECT_EQ(shown(build_range_selection_for_language(ReportType::weekly, index, "en")),
            (std::vector<Shown>{{"2027-W10", "Week 10 3/8 - 3/14", {"after", "before", "week"}}}));
}

// English has a singular and a plural, and a language without texts of its own, such as "de", uses
// English. The Chinese and Japanese labels keep one form for every count.
TEST(ReportRanges, CountLabelsFollowTheLanguage) {
  struct Case {
    std::size_t count;
    std::optional<std::string_view> language;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{{1, std::nullopt, "1 session"},
                                         {2, "en", "2 sessions"},
                                         {1, "de", "1 session"},
                                         {1, "zh", "1 个会话"},
                                         {2, " Zh ", "2 个会话"},
                                         {3, "ja", "3 件のセッション"}})
    EXPECT_EQ(session_count_label(c.count, c.language), c.expected);
  // The numbers are the week, then month and day of its start, then month and day of its end, all
  // shown without leading zeros.
  EXPECT_EQ(weekly_range_label(ReportLanguage::ja, 3, 1, 13, 1, 19), "第3週 1/13 - 1/19");
}

// Answers are plain text holding bucket ids. Each piece between separators is looked up, and its
// sessions are appended in the order of the answer.
TEST(ReportRanges, AnAnswerPicksTheSessionsOfEachIdItNamesInItsOrder) {
  const ReportClock clock("America/Los_Angeles", new_year_noon);
  const auto daily = build_range_selection_for_language(ReportType::daily, kIndex, "en");
  const auto weekly = build_range_selection_for_language(ReportType::weekly, kIndex, "en");
  const auto ids = [](const std::vector<runtime::SessionIndexEntry>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) out.push_back(s.id);
    return out;
  };
  using Ids = std::vector<std::string>;
  // The offer lists the newest day first, yet the older day comes first here because the answer
  // names it first.
  EXPECT_EQ(ids(daily.resolve_sessions("2026-12-27, 2027-01-01")), (Ids{"sun", "jan1"}));
  EXPECT_EQ(ids(daily.resolve_sessions("2027-01-01,2026-12-29")), Ids{}) << "no blank after the comma: one piece";
  EXPECT_EQ(ids(daily.resolve_sessions("2026-11-01")), Ids{}) << "a day outside the offer";
  // The separator is a comma with a blank, giving " 2026-W52 ", an empty piece and "2026-W53".
  // Pieces are trimmed before the lookup, and the empty one picks nothing.
  EXPECT_EQ(ids(weekly.resolve_sessions(" 2026-W52 , , 2026-W53")), (Ids{"sun", "jan1", "dec29"}));
  // An id named twice gives its sessions twice; repeats are not merged.
  EXPECT_EQ(ids(weekly.resolve_sessions("2026-W53, 2026-W53")), (Ids{"jan1", "dec29", "jan1", "dec29"}));
  // A sentence without a separator is one piece that matches no bucket id, so free text ends as an
  // empty pick and not as an error.
  EXPECT_EQ(ids(weekly.resolve_sessions("This scheduled task is running unattended.")), Ids{});
}

}  // namespace
}  // namespace ostrel::chat
