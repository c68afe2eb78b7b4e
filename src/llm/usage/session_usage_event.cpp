#include "llm/usage/session_usage_event.hpp"

#include <array>

namespace ostrel::llm {

namespace {

constexpr std::array<std::string_view, 2> event_types{"payload_sent", "response_completed"};
constexpr infra::TaggedForm event_form{.name = "SessionUsageEvent", .tag = "type", .tags = event_types};

}  // namespace

std::uint64_t usage_event_timestamp_ms(const SessionUsageEvent& event) {
  return std::visit([](const auto& e) { return e.timestamp_ms; }, event);
}

std::string usage_event_line(const SessionUsageEvent& event) {
  return std::visit([](const auto& e) { return infra::json_dump(infra::write_json(e)); }, event);
}

std::expected<SessionUsageEvent, std::string> parse_usage_event_line(std::string_view line) {
  // Every line read one key at a time, as a response, without building a
  // JSON value; a payload line reads so too (its token keys default). A line
  // that fails this way, or names another type, is read again as a JSON value
  // by the kind's own rules, which also words its error.
  if (auto fast = infra::read_json_text<ResponseCompletedEvent>(line)) {
    if (fast->type == "response_completed") return SessionUsageEvent(std::move(*fast));
    if (fast->type == "payload_sent")
      return SessionUsageEvent(PayloadSentEvent{.session_id = std::move(fast->session_id),
                                                .request_id = std::move(fast->request_id),
                                                .step = fast->step,
                                                .attempt = fast->attempt,
                                                .timestamp_ms = fast->timestamp_ms,
                                                .provider = std::move(fast->provider),
                                                .model = std::move(fast->model)});
  }
  // The response's keys are every key either kind declares: none may repeat.
  auto parsed = infra::record_detail::parse_json_text(line, &infra::record_detail::owned_keys<ResponseCompletedEvent>());
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return infra::read_tagged<SessionUsageEvent>(*parsed, event_form);
}

}  // namespace ostrel::llm
