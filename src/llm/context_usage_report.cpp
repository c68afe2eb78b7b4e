/*
 * Turns the result of a budget fit into a usage event and a log line, logs the size of a prompt's
 * payload, and flattens provider message content into text. The event is built in one function and
 * sent by another, which writes its log line first. The functions share no state and change
 * neither the prepared messages nor the measures they read. Token figures are estimates made
 * elsewhere; here they are only summed, turned into percentages or narrowed to the event's 32-bit
 * fields.
 */
#include "llm/context_usage_report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/payload.hpp"
#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"
#include "infra/saturating.hpp"

namespace ostrel::llm {
namespace {

std::uint32_t percent_of(std::uint64_t part, std::uint64_t whole) {
  // A budget or trigger still at its default of 0 gives 0 percent instead of a division by zero.
  if (whole == 0) return 0;
  // Working in double keeps the fraction and avoids overflowing 100 * part: 1 of 8 is 12.5 and
  // rounds to 13. Since 995 of 1000 already rounds to 100, a reported 100 does not prove the limit
  // was reached.
  const double pct = std::round(100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return static_cast<std::uint32_t>(std::clamp(pct, 0.0, 100.0));
}

// A plain cast would wrap, turning 4294967301 into 5; a huge count stays at 4294967295 instead.
std::uint32_t saturating_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

app::ContextUsageEvent context_usage_event(std::string_view request_id, std::uint32_t step, std::uint64_t attempt,
                                           const PreparedBudgetMessages& p) {
  // The shortened count is 0 when the fit never began to change messages, because the flags are
  // then empty.
  return app::ContextUsageEvent{
      .request_id = std::string(request_id),
      .step = step,
      .attempt = attempt,
      .usage_pct = percent_of(p.estimated_tokens_before, p.budget_tokens),
      .display_usage_pct = percent_of(p.estimated_tokens_before, p.trigger_tokens),
      .budget_tokens = saturating_u32(p.budget_tokens),
      .trigger_tokens = saturating_u32(p.trigger_tokens),
      .estimated_tokens_before = saturating_u32(p.estimated_tokens_before),
      .estimated_tokens_after = saturating_u32(p.estimated_tokens_after),
      .estimated_total_tokens_before = saturating_u32(p.estimated_total_tokens_before),
      .estimated_total_tokens_after = saturating_u32(p.estimated_total_tokens_after),
      .tool_schema_estimated_tokens = saturating_u32(p.tool_schema_estimated_tokens),
      .autocompact_triggered = p.autocompact_triggered,
      .autocompact_status = p.autocompact_status,
      .total_prompt_over_budget = p.total_prompt_over_budget,
      .left_out_messages = saturating_u32(p.dropped_oldest),
      .shortened_messages = saturating_u32(static_cast<std::uint64_t>(std::ranges::count(p.shortened, true))),
  };
}

void emit_context_usage_event(infra::EventEmitter& emitter, std::string_view request_id, std::uint32_t step,
                              std::uint64_t attempt, const PreparedBudgetMessages& p) {
  app::ContextUsageEvent event = context_usage_event(request_id, step, attempt, p);
  // The percentages come from the event, but the token counts are the full 64-bit values, so they
  // can exceed the capped ones the event carries.
  infra::log_args("INFO",
                  "[context_usage] request={} step={} attempt={} usage_pct={} display_usage_pct={} before={} "
                  "after={} total_before={} total_after={} tool_schema={} total_prompt_over_budget={} budget={} "
                  "trigger={} retry_mode={} dropped_oldest={} autocompact_triggered={} autocompact_status={}",
                  request_id, step, attempt, event.usage_pct, event.display_usage_pct, p.estimated_tokens_before,
                  p.estimated_tokens_after, p.estimated_total_tokens_before, p.estimated_total_tokens_after,
                  p.tool_schema_estimated_tokens, p.total_prompt_over_budget, p.budget_tokens, p.trigger_tokens,
                  p.retry_mode, p.dropped_oldest, p.autocompact_triggered, p.autocompact_status);
  emitter.emit(app::chat_context_usage_event, app::to_payload(event));
}

void log_prompt_payload_metrics(std::string_view provider, std::string_view request_id, bool compact_mode,
                                std::string_view system_prompt, const std::vector<AnthropicMessage>& messages,
                                const infra::Json& tool_definitions, const std::vector<MessageMeasure>* measures) {
  // Leaving here spares serialising the schemas and estimating the messages for a line that would
  // not be written.
  if (!infra::log_text_written("INFO")) return;
  const std::string tools = infra::json_dump(tool_definitions);
  std::uint64_t messages_tokens = 0;
  // Only the length is compared, so measures of the same length taken from other messages would be
  // summed unnoticed.
  if (measures && measures->size() == messages.size()) {
    for (const MessageMeasure& measure : *measures) messages_tokens = infra::saturating_add(messages_tokens, measure.tokens);
  } else {
    messages_tokens = estimate_messages_tokens(messages);
  }
  // Saturating sums stay at the maximum, where a wrapped total would look like a small prompt.
  const std::uint64_t total = infra::saturating_add(
      infra::saturating_add(estimate_text_tokens(system_prompt), messages_tokens), estimate_text_tokens(tools));
  infra::log_args("INFO",
                  "[llm] prompt_metrics provider={} request={} compact_mode={} system_prompt_chars={} "
                  "tool_payload_chars={} total_prompt_est_tokens={}",
                  provider, request_id, compact_mode ? "on" : "off", infra::utf8_char_count(system_prompt),
                  infra::utf8_char_count(tools), total);
}

std::optional<std::string> provider_message_content_text(const infra::Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto content = message.find("content");
  if (content == message.end()) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  // A null content lands here too and comes back as dumped text, not as nullopt.
  if (!content->is_array()) return infra::json_dump(*content);
  std::string lines;
  bool first = true;
  for (const infra::Json& element : *content) {
    // The flag, rather than a test for empty text, keeps the separator after an empty first
    // element: ["", "a"] gives a newline, then a. An empty array gives an empty string, not
    // nullopt.
    if (!first) lines += '\n';
    first = false;
    auto text = element.is_object() ? element.find("text") : element.end();
    // The object test comes first because find applies only to objects. An object whose text is
    // missing or not a string is dumped whole; otherwise its other fields are left out.
    if (element.is_object() && text != element.end() && text->is_string()) {
      lines += text->get_ref<const std::string&>();
    } else if (element.is_string()) {
      lines += element.get_ref<const std::string&>();
    } else {
      lines += infra::json_dump(element);
    }
  }
  return lines;
}

}  // namespace ostrel::llm
