/*
 * Reads a time phrase, a verb and a task from a chat message and creates a one-time task from
 * them. The relative pattern is tried first, then the patterns for tomorrow, then those for today;
 * the first match fixes the trigger and the prompt. When none matches, a looser search for a verb
 * and a time hint decides between asking back and leaving the message to be handled as ordinary
 * chat.
 */
#include "chat/scheduler/scheduler_chat_text.hpp"

#include <array>
#include <variant>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_task_commands.hpp"
#include "chat/scheduler/scheduler_tasks.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "infra/clock.hpp"
#include "infra/local_zone.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

namespace {

using namespace std::chrono;
using infra::Regex;
using infra::RegexMatch;

// Compiled on first use and kept. The anchors make the phrase open the message: "10分钟后提醒我喝水" gives
// minutes 10, verb 提醒 and prompt 我喝水. The greedy prompt group can take trailing blanks, so its
// readers trim it.
const Regex& relative_minutes_re() {
  static const Regex re = Regex::fixed(
      R"(^\s*(?P<minutes>\d{1,4})\s*分钟后\s*(?P<verb>执行|提醒|定时)\s*[:：,，]?\s*(?P<prompt>.*)\s*$)");
  return re;
}
const Regex& tomorrow_colon_re() {
  static const Regex re = Regex::fixed(
      R"(^\s*明天\s*(?P<hour>\d{1,2})\s*[:：]\s*(?P<minute>\d{1,2})\s*(?P<verb>执行|提醒|定时)\s*[:：,，]?\s*(?P<prompt>.*)\s*$)");
  return re;
}
// The minute is optional here, unlike in the colon form: "明天9点提醒开会" leaves that group unset.
const Regex& tomorrow_chinese_re() {
  static const Regex re = Regex::fixed(
      R"(^\s*明天\s*(?P<hour>\d{1,2})\s*点(?:\s*(?P<minute>\d{1,2})\s*分?)?\s*(?P<verb>执行|提醒|定时)\s*[:：,，]?\s*(?P<prompt>.*)\s*$)");
  return re;
}
const Regex& today_colon_re() {
  static const Regex re = Regex::fixed(
      R"(^\s*(?P<hour>\d{1,2})\s*[:：]\s*(?P<minute>\d{1,2})\s*(?P<verb>执行|提醒|定时)\s*[:：,，]?\s*(?P<prompt>.*)\s*$)");
  return re;
}
const Regex& today_chinese_re() {
  static const Regex re = Regex::fixed(
      R"(^\s*(?P<hour>\d{1,2})\s*点(?:\s*(?P<minute>\d{1,2})\s*分?)?\s*(?P<verb>执行|提醒|定时)\s*[:：,，]?\s*(?P<prompt>.*)\s*$)");
  return re;
}

// Used when no pattern matched, to spot a message that still looks like a scheduling request.
constexpr std::array<std::string_view, 3> verbs = {"执行", "提醒", "定时"};
constexpr std::array<std::string_view, 5> time_hints = {"分钟后", "明天", "点", ":", "："};

// None for an unknown name as well as for a group that took no part in the match, which is how a
// left-out minute shows up.
std::optional<std::string_view> named_group(const Regex& regex, const RegexMatch& match, std::string_view name) {
  auto index = regex.group_index(name);
  if (!index || !match.has_group(*index)) return std::nullopt;
  return match.group(*index);
}

// ASCII decimal digits only: a full-width digit matches \d but is no number here.
std::optional<std::int64_t> ascii_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view digits = infra::trim_whitespace(*text);
  // At most 18 digits keeps the value below 10^18, which fits in 64 bits, so the loop needs no
  // overflow check.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Names the text to look up with scheduler_copy_text; it is not the message itself.
struct Clarify {
  std::string key;
};
struct Matched {
  std::string prompt;
  sys_seconds trigger;
};
using Absolute = std::variant<std::monostate, Clarify, Matched>;

// The empty alternative means that neither pattern matched and the caller may go on; Clarify means
// the phrase was recognised but cannot be used, which ends the search.
std::expected<Absolute, std::string> parse_absolute_schedule_intent(std::string_view text, bool tomorrow) {
  const Regex& colon = tomorrow ? tomorrow_colon_re() : today_colon_re();
  const Regex& chinese = tomorrow ? tomorrow_chinese_re() : today_chinese_re();
  const Regex* used = &colon;
  auto match = colon.find(text);
  if (!match) {
    used = &chinese;
    match = chinese.find(text);
  }
  if (!match) return Absolute{};
  // An unreadable hour becomes 99 so that it fails the range check below. A left-out minute means
  // the full hour: "9点" is 9:00, while "25点" leads to a clarification.
  const std::int64_t hour = ascii_number(named_group(*used, *match, "hour")).value_or(99);
  const std::int64_t minute = ascii_number(named_group(*used, *match, "minute")).value_or(0);
  if (hour > 23 || minute > 59) return Absolute{Clarify{"time_clarification"}};
  const std::string prompt(infra::trim_whitespace(named_group(*used, *match, "prompt").value_or("")));
  if (prompt.empty()) return Absolute{Clarify{"missing_absolute_task"}};

  const auto now = infra::now();
  // Counting starts from the local calendar date, since the user's today can differ from the UTC
  // day. Adding to a day count also carries over month ends.
  date::sys_days day{local_fields(floor<seconds>(now)).date};
  if (tomorrow) day += date::days{1};
  auto resolved = resolve_local_datetime(date::year_month_day{day}, static_cast<int>(hour), static_cast<int>(minute));
  if (!resolved) return std::unexpected(resolved.error());
  // A time that has passed, or is exactly now, moves to the next day: "9:30" said at 15:00 means
  // tomorrow 9:30. The date is resolved afresh instead of adding 24 hours, because the local
  // offset may differ by then.
  if (!tomorrow && resolved->instant <= now) {
    resolved = resolve_local_datetime(date::year_month_day{day + date::days{1}}, static_cast<int>(hour),
                                      static_cast<int>(minute));
    if (!resolved) return std::unexpected(resolved.error());
  }
  return Absolute{Matched{prompt, floor<seconds>(resolved->instant)}};
}

SchedulerChatIntentResult clarification(std::string_view language, std::string_view key) {
  return {.status = "needs_clarification", .assistant_message = scheduler_copy_text(language, key), .task = {},
          .trigger_at = {}};
}

}  // namespace

std::expected<SchedulerChatIntentResult, std::string> scheduler_try_create_from_chat_impl(
    ChatApp& app, const SchedulerTryCreateFromChatRequest& request) {
  const std::string_view text = infra::trim_whitespace(request.raw_text);
  const std::string language =
      runtime::normalize_ui_language_pref(request.ui_language ? std::optional<std::string_view>(*request.ui_language)
                                                              : std::nullopt)
          .value_or("en");
  const SchedulerChatIntentResult not_intent{.status = "not_intent", .assistant_message = "", .task = {},
                                             .trigger_at = {}};
  if (text.empty()) return not_intent;

  std::optional<Matched> matched;
  if (auto relative = relative_minutes_re().find(text)) {
    const auto count = ascii_number(named_group(relative_minutes_re(), *relative, "minutes"));
    // "0分钟后" ends here, as does a count in digits that are not ASCII.
    if (!count || *count < 1) return clarification(language, "time_clarification");
    const std::string prompt(infra::trim_whitespace(named_group(relative_minutes_re(), *relative, "prompt").value_or("")));
    if (prompt.empty()) return clarification(language, "missing_relative_task");
    const infra::SystemTime now = infra::now();
    // Compared by subtracting from the maximum, because adding first could already overflow.
    if (now > infra::SystemTime::max() - minutes(*count)) return std::unexpected(std::string("relative schedule overflow"));
    const infra::SystemTime later = now + minutes(*count);
    // The offset is looked up for the later instant, not for now, as the zone may change its clock
    // in between.
    const auto rounded =
        round_up_to_minute_local({.instant = later, .offset = infra::local_utc_offset(floor<seconds>(later))});
    matched = Matched{prompt, floor<seconds>(rounded.instant)};
  } else {
    // The two passes cannot match the same text: one pair of patterns demands 明天 at the start, the
    // other a digit.
    for (bool tomorrow : {true, false}) {
      auto absolute = parse_absolute_schedule_intent(text, tomorrow);
      if (!absolute) return std::unexpected(absolute.error());
      if (auto* clarify = std::get_if<Clarify>(&*absolute)) return clarification(language, clarify->key);
      if (auto* found = std::get_if<Matched>(&*absolute)) {
        matched = *found;
        break;
      }
    }
  }

  if (!matched) {
    const auto contains = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
    // "下午3点提醒我" matches no pattern because of its first word, but holds 提醒 and 点, so the user is
    // asked for a clearer time. A verb with no time hint stays ordinary chat.
    if (std::ranges::any_of(verbs, contains) && std::ranges::any_of(time_hints, contains))
      return clarification(language, "time_clarification");
    return not_intent;
  }

  const std::string trigger_at = format_rfc3339_utc(matched->trigger);
  auto created = scheduler_create_task_impl(
      app, build_one_time_chat_task_request(matched->prompt, std::nullopt, matched->trigger, language, "chat"));
  if (!created) return std::unexpected(created.error());
  // The reply shows local time to the user, while trigger_at carries the same instant in UTC.
  const std::string display_local = format_local_time(matched->trigger, "%Y-%m-%d %H:%M");
  return SchedulerChatIntentResult{
      .status = "created",
      .assistant_message =
          replace_placeholder(scheduler_copy_text(language, "schedule_created"), "{display_local}", display_local),
      .task = std::move(*created),
      .trigger_at = trigger_at};
}

}  // namespace ostrel::chat
