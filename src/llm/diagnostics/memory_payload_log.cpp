/*
 * Reports how much text the memory-carrying message of a prompt holds, as a log line and an event.
 * log_runtime_memory_payload_event looks for the first message that carries_memory accepts, counts
 * the characters of that whole message and joins the count with the selection figures of the
 * trace. The messages are only read, never changed.
 */
#include "llm/diagnostics/memory_payload_log.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "infra/log/log.hpp"
#include "infra/text/utf8.hpp"
#include "llm/token_estimate.hpp"

namespace ostrel::llm {

namespace {

// The tag has to be in a Text block of a user message; one inside a thinking block, or in another
// role's message, does not count.
bool carries_memory(const AnthropicMessage& message) {
  if (message.role != "user") return false;
  return std::ranges::any_of(message.content, [](const ContentBlock& block) {
    const auto* text = std::get_if<TextBlock>(&block);
    return text && text->text.find("<long_term_memory>") != std::string::npos;
  });
}

}  // namespace

void log_runtime_memory_payload_event(const std::string& request_id, std::uint32_t step, std::uint64_t attempt,
                                      const std::optional<RuntimeMemoryTrace>& trace,
                                      const std::vector<AnthropicMessage>& messages) {
  if (!trace || messages.empty()) return;
  auto found = std::ranges::find_if(messages, carries_memory);
  if (found == messages.end()) return;
  // Covers the whole message, not just the tagged part: 300 characters of memory beside a question
  // of 20 give 320. Characters are counted, not UTF-8 bytes.
  std::uint64_t injected_chars = 0;
  for (const auto& block : found->content) {
    if (const auto* text = std::get_if<TextBlock>(&block)) injected_chars += infra::utf8_char_count(text->text);
    if (const auto* thinking = std::get_if<ThinkingBlock>(&block)) {
      injected_chars += infra::utf8_char_count(thinking->thinking);
    }
  }
  // The token estimate is needed only for the text line, so it is skipped when that line would not
  // be written. The event below does not depend on this check.
  if (infra::log_text_written("INFO")) {
    const auto tokens = estimate_messages_tokens({*found});
    infra::log_text("INFO", fmt::format("[memory] Final runtime memory payload ready (request={} step={} attempt={} "
                                        "scope_key={} scope_hint={} selected_sessions={} selected_fragments={} "
                                        "injected_chars={} est_tokens={})",
                                        request_id, step, attempt, trace->scope_key, trace->scope_hint.value_or("-"),
                                        trace->selected_sessions, trace->selected_fragments, injected_chars, tokens));
  }
  // The scope key is sent under two names. A missing hint is an empty string here but "-" in the
  // text line.
  infra::log_event("INFO", "memory.inject",
                   {
                       {"status", "payload_ready"},
                       {"step", step},
                       {"attempt", attempt},
                       {"scope", trace->scope_key},
                       {"scope_key", trace->scope_key},
                       {"scope_hint", trace->scope_hint.value_or("")},
                       {"sessions", trace->selected_sessions},
                       {"fragments", trace->selected_fragments},
                       {"injected_chars", injected_chars},
                   });
}

}  // namespace ostrel::llm
