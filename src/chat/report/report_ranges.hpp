#pragma once
// The range question of the report tool: the session index grouped into days,
// ISO weeks, months or single recent sessions, with the question text and
// labels in English, Chinese and Japanese, and the user's answer turned back
// into sessions. A session's day is the local date of its creation time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_index.hpp"

namespace ostrel::chat {

enum class ReportType { daily, weekly, monthly, recent };

// "daily", "weekly" and "monthly" exactly; every other text is recent.
ReportType report_type_from_text(std::string_view text);

// The interface language a report text is written in: "zh" Chinese, "ja"
// Japanese, anything else (none included) English.
enum class ReportLanguage { en, zh, ja };
ReportLanguage report_language(std::optional<std::string_view> language);

// "Daily Report", "周报", "月次レポート", ...
std::string report_label(ReportType type, std::optional<std::string_view> language);

struct DateBucket {
  std::string id;     // unique within one selection; what the answer carries back
  std::string label;
  std::vector<runtime::SessionIndexEntry> sessions;  // in index order
  bool show_count = false;  // days, weeks and months; never single sessions
};

struct RangeSelection {
  std::vector<DateBucket> buckets;      // in offer order
  std::optional<std::string> language;  // normalised: "en", "zh", "ja" or none
  std::string question;

  // Pieces of the answer split at ", " and trimmed; each piece adds the
  // sessions of every bucket whose id it equals, so a piece named twice adds
  // them twice.
  std::vector<runtime::SessionIndexEntry> resolve_sessions(std::string_view answer) const;
};

// One pass over `entries` (index order). Daily: the last 7 local days; weekly:
// the last 4 Monday-to-Sunday weeks; monthly: the last 6 months; recent: the
// first 10 entries. Days, weeks and months that hold no session are left out.
RangeSelection build_range_selection_for_language(ReportType type,
                                                  const std::vector<runtime::SessionIndexEntry>& entries,
                                                  std::optional<std::string_view> language);

// "1 session", "{} sessions", "{} 个会话", "{} 件のセッション".
std::string session_count_label(std::size_t count, std::optional<std::string_view> language);

// "Week 3 1/13 - 1/19" and its Chinese and Japanese forms; no leading zeros.
std::string weekly_range_label(ReportLanguage language, std::uint32_t week, std::uint32_t start_month,
                               std::uint32_t start_day, std::uint32_t end_month, std::uint32_t end_day);

// The first `max_chars` characters followed by "…" when more remain.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// A creation time in the local zone with a strftime-like pattern of %Y %m %d
// %H %M %S; a time beyond the year 9999 counts as the epoch.
std::string report_local_time(std::uint64_t unix_millis, std::string_view pattern);

}  // namespace ostrel::chat
