#pragma once
// The scheduler intent router's answer read into a decision: whether the user
// asks for a one-time scheduled run, with its timing. Lenient about how the
// model writes kinds, numbers and flags.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::llm {

struct SchedulerIntentDecision {
  std::string kind = "not_scheduler";  // "create_one_time", "not_scheduler" or "needs_clarification"
  double confidence = 0;               // 0..1
  std::optional<std::string> prompt;   // never for "not_scheduler"
  std::optional<std::string> name;
  // The timing fields only for "create_one_time".
  std::optional<std::string> trigger_mode;  // "after_minutes" or "at_local_datetime"
  std::optional<std::int64_t> after_minutes;  // > 0
  std::optional<std::string> local_datetime;
  bool run_immediately_also = false;
  std::optional<std::string> clarification;
};

// Error: "Scheduler intent router <parse error>" when the answer holds no JSON.
std::expected<SchedulerIntentDecision, std::string> parse_scheduler_intent_response(std::string_view answer);

}  // namespace ostrel::llm
