/*
 * Decides by substring tests whether a text asks for something to be scheduled. A question about
 * an earlier run is ruled out first; after that a scheduling word and a time word must both be
 * present. English words are looked up in a lowercased copy, the other scripts in the text as
 * given.
 */
#include "chat/scheduler/schedule_directive_gate.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "infra/text/ascii.hpp"

namespace ostrel::chat {

namespace {

using Words = std::initializer_list<std::string_view>;

bool contains_any(std::string_view text, Words words) {
  return std::ranges::any_of(words, [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// Any mention of running or scheduling, including the bare "run" and "排程".
bool mentions_running(std::string_view lower, std::string_view text) {
  return contains_any(lower, {"schedule", "reminder", "run", "execute"}) ||
         contains_any(text, {"提醒", "定时", "排程", "执行", "リマインド", "スケジュール", "実行"});
}

// "why did my reminder not run?" and the like.
bool asks_about_a_past_run(std::string_view lower, std::string_view text) {
  return lower.starts_with("why ") || lower.starts_with("how ") ||
         contains_any(lower, {" why ", " how ", "why did", "did this", "did it", "failed", "not run", "not execute"}) ||
         contains_any(text, {"为什么", "为何", "怎么", "没执行", "未执行", "没有执行", "失敗"});
}

bool has_scheduling_word(std::string_view lower, std::string_view text) {
  // The space in "run " keeps "running" from counting.
  return contains_any(lower, {"remind me", "set a reminder", "schedule", "execute", "run "}) ||
         contains_any(text, {"提醒", "定时", "安排", "执行", "リマインド", "スケジュール", "実行", "予定"});
}

bool has_time_word(std::string_view lower, std::string_view text) {
  // The spaces keep the "in" inside "meeting" from counting as a time word.
  return contains_any(lower, {" in ", " at ", "tomorrow", "minute", "hour"}) ||
         contains_any(text, {"分钟", "小時", "小时", "明天", "点", "時", "分後", "明日", ":", "："});
}

}  // namespace

bool latest_turn_has_explicit_schedule_directive(std::string_view text) {
  const std::string lower = infra::ascii_lowercase(text);
  // Has to come before the positive test: "why did my reminder not run at 9:00" holds both "run "
  // and " at " and would otherwise pass as a directive.
  if (mentions_running(lower, text) && asks_about_a_past_run(lower, text)) return false;
  return has_scheduling_word(lower, text) && has_time_word(lower, text);
}

}  // namespace ostrel::chat
