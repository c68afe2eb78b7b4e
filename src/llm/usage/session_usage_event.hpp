#pragma once
// One line of a session's "session_usage_events.jsonl": a "payload_sent"
// event before a request goes out, or a "response_completed" event with the
// provider's token counts once its stream ended. Written as compact JSON with
// the keys in declaration order; read with the keys in any order, unknown
// keys skipped, and a line refused when a key repeats, a required key is
// missing, `type` names neither kind or a value has the wrong type or range.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "infra/records/record.hpp"

namespace ostrel::llm {

// The fields both kinds share, in the order they are written after `type`.
template <class F, class E>
void describe_usage_event_key(F& f, E& e) {
  f.required("type", e.type);
  f.required("session_id", e.session_id);
  f.required("request_id", e.request_id);
  f.required("step", e.step);
  f.required("attempt", e.attempt);
  f.required("timestamp_ms", e.timestamp_ms);
  f.required("provider", e.provider);
  f.required("model", e.model);
}

struct PayloadSentEvent {
  std::string type = "payload_sent";
  std::string session_id;
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::uint64_t timestamp_ms = 0;
  std::string provider;  // "openai", "anthropic" or "gemini"
  std::string model;

  bool operator==(const PayloadSentEvent&) const = default;

  static constexpr infra::RecordForm form{
      .name = "PayloadSentEvent", .wording = infra::field_wording, .refuses_duplicates = true};
  static void describe(auto& f, auto& r) { describe_usage_event_key(f, r); }
};

struct ResponseCompletedEvent {
  std::string type = "response_completed";
  std::string session_id;
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::uint64_t timestamp_ms = 0;
  std::string provider;
  std::string model;
  std::uint64_t provider_input_tokens = 0;  // without cached tokens (see usage_recording.hpp)
  std::uint64_t provider_output_tokens = 0;
  std::uint64_t provider_cache_read_input_tokens = 0;
  std::uint64_t provider_cache_creation_input_tokens = 0;
  bool provider_usage_observed = false;

  bool operator==(const ResponseCompletedEvent&) const = default;

  static constexpr infra::RecordForm form{
      .name = "ResponseCompletedEvent",
      .wording = infra::field_wording,
      .refuses_duplicates = true,
      .streams_text = true};
  static void describe(auto& f, auto& r) {
    describe_usage_event_key(f, r);
    f.defaulted("provider_input_tokens", r.provider_input_tokens);
    f.defaulted("provider_output_tokens", r.provider_output_tokens);
    // Older lines call the cache-read count `cached_input_tokens`; a line with both is refused.
    f.defaulted({"provider_cache_read_input_tokens", "cached_input_tokens"}, r.provider_cache_read_input_tokens);
    f.defaulted("provider_cache_creation_input_tokens", r.provider_cache_creation_input_tokens);
    f.defaulted("provider_usage_observed", r.provider_usage_observed);
  }
};

using SessionUsageEvent = std::variant<PayloadSentEvent, ResponseCompletedEvent>;

std::uint64_t usage_event_timestamp_ms(const SessionUsageEvent& event);

// The event's line, without its line feed.
std::string usage_event_line(const SessionUsageEvent& event);

// One line of the events file (trimmed, not empty); the error says why it is malformed.
std::expected<SessionUsageEvent, std::string> parse_usage_event_line(std::string_view line);

}  // namespace ostrel::llm
