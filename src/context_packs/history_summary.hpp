#pragma once
// The evicted history of a session as text: a span of messages rendered for
// the summariser's one-shot call, and the stored span summaries as the one
// "transcript_summary_v1" message every step shows the model. (The summaries
// themselves are kept by the session store, which accepts a summary only for
// a covered count above the stored one.) Pure functions.
#include <optional>
#include <string>
#include <vector>

#include "llm/conversation.hpp"

namespace ostrel::context_packs {

inline constexpr std::size_t transcript_summary_max_chars = 24000;

// One line per block: "role: text" for texts and thinking (internal tags
// cleaned, blank ones left out), "role: [tool_use NAME]" for a call,
// "tool-result: CONTENT" for a result (a string as it stands, anything else as
// compact JSON); structured blocks give nothing. Empty for an empty span.
std::string render_message_span_for_summary(const std::vector<llm::AnthropicMessage>& messages);

// A "user" message with one "transcript_summary_v1" block holding
// {"schema_version", "spans"} (oldest first), the oldest summaries dropped
// while the total is above 24000 characters; the newest is always kept.
// None without summaries.
std::optional<llm::AnthropicMessage> build_transcript_summary_message(const std::vector<std::string>& summaries);

}  // namespace ostrel::context_packs
