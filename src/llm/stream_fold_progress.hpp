#pragma once
// Sending what the Anthropic and Gemini stream folds ask to show as
// "chat:progress" events: draft text, and one tool card per call, sent when
// the call starts and again whenever what it shows changes.
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/ipc/event_emitter.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "llm/gemini/gemini_responses.hpp"
#include "llm/progress/stream_progress.hpp"

namespace ostrel::llm {

struct StreamProgressTarget {
  infra::EventEmitter& emitter;
  std::string_view request_id;
  std::uint32_t step = 0;
  std::stop_token cancel;
  ShownToolArgs shown_tool_args = {};
};

// Fails with "E_REQUEST_CANCELLED" before a tool card when cancelled, or with
// the skill-authoring card's error.
std::expected<void, std::string> send_anthropic_event_progress(const AnthropicEventProgress& progress,
                                                               AnthropicStreamState& state,
                                                               const StreamProgressTarget& target);

std::expected<void, std::string> send_gemini_payload_progress(const GeminiPayloadProgress& progress,
                                                              GeminiStreamState& state,
                                                              const StreamProgressTarget& target);

}  // namespace ostrel::llm
