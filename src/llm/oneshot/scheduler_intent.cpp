/*
 * Turns a router model's loosely written answer into a decision. The answer is parsed once, then
 * small readers each take one key and fall back to a neutral value when it is missing or
 * malformed, so only an answer that cannot be parsed is an error. The kind is settled first
 * because it decides whether the prompt and the timing fields are read at all.
 */
#include "llm/oneshot/scheduler_intent.hpp"

#include <charconv>

#include "infra/text/ascii.hpp"
#include "infra/text/robust_json.hpp"
#include "infra/text/utf8.hpp"
#include "llm/oneshot/answer_fields.hpp"
#include "llm/tool_argument_recovery.hpp"

namespace ostrel::llm {

namespace {

using infra::Json;

// A missing or unknown kind becomes "not_scheduler", so an unexpected word does not turn into a
// scheduled run.
std::string kind_of(const Json& object) {
  auto text = answer_token(object, "kind");
  if (!text) return "not_scheduler";
  if (*text == "create_one_time" || *text == "schedule" || *text == "scheduler" || *text == "scheduled_task") {
    return "create_one_time";
  }
  if (*text == "needs_clarification" || *text == "clarify" || *text == "ambiguous") return "needs_clarification";
  return "not_scheduler";
}

// An integer is true unless zero, so 2 is true; a float such as 1.0 and a word outside the list
// below, such as "on", are false.
bool flag_of(const Json& object) {
  auto value = answer_member(object, "run_immediately_also");
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer()) return value->get<std::int64_t>() != 0 || value->get<std::uint64_t>() != 0;
  if (value->is_string()) {
    auto text = infra::ascii_lowercase(infra::trim_whitespace(value->get<std::string>()));
    return text == "1" || text == "yes" || text == "true";
  }
  return false;
}

std::optional<std::int64_t> minutes_of(const Json& object) {
  auto value = answer_member(object, "after_minutes");
  std::optional<std::int64_t> minutes;
  if (value && value->is_number_integer()) {
    // An unsigned value past INT64_MAX would not survive the signed read below, so it is dropped
    // first.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    minutes = value->get<std::int64_t>();
  } else if (value && value->is_string()) {
    // The text is a view, so it must point into the stored string; a copy made by get would be
    // gone after this statement.
    auto text = infra::trim_whitespace(value->get_ref<const std::string&>());
    // from_chars takes a minus sign but no plus sign. The end check below requires the whole text
    // to be used: "+15" gives 15, while "15 min" and "1.5" give none.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) minutes = parsed;
  }
  if (minutes && *minutes > 0) return minutes;
  return std::nullopt;
}

std::optional<std::string> text_of(const Json& object, const char* key) {
  return parse_optional_prompt_string(answer_member(object, key));
}

}  // namespace

std::expected<SchedulerIntentDecision, std::string> parse_scheduler_intent_response(std::string_view answer) {
  auto parsed = infra::parse_llm_json(answer);
  if (!parsed) return std::unexpected("Scheduler intent router " + parsed.error().message());
  static const Json kEmpty = Json::object();
  // Valid JSON that is not an object, such as an array, is read as an empty object instead of
  // failing.
  const Json& object = parsed->is_object() ? *parsed : kEmpty;
  SchedulerIntentDecision decision;
  decision.kind = kind_of(object);
  decision.confidence = answer_confidence(object, "confidence");
  decision.run_immediately_also = flag_of(object);
  if (decision.kind != "not_scheduler") decision.prompt = text_of(object, "prompt");
  decision.name = text_of(object, "name");
  decision.clarification = text_of(object, "clarification");
  if (decision.kind == "create_one_time") {
    // The mode and the two timing values are read independently: an unknown mode leaves
    // trigger_mode unset, and both values can be present at once, so neither value implies the
    // mode.
    if (auto mode = answer_token(object, "trigger_mode")) {
      if (*mode == "relative" || *mode == "after_minutes") decision.trigger_mode = "after_minutes";
      if (*mode == "absolute" || *mode == "local_datetime" || *mode == "at_local_datetime") {
        decision.trigger_mode = "at_local_datetime";
      }
    }
    decision.after_minutes = minutes_of(object);
    decision.local_datetime = text_of(object, "local_datetime");
  }
  return decision;
}

}  // namespace ostrel::llm
