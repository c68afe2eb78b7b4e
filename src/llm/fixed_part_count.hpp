#pragma once
// The server's own count of a step's fixed part: the agent's instructions
// (the system prompt) and the tool definitions, which every chat on one
// endpoint and model carries alike. The server is asked in the chat role's
// wire format with a request of that part alone beside a one-word message and
// a one-token answer, sent without a stream: an answer's usage gives the
// count on any OpenAI-compatible, Anthropic or Gemini server, and a refusal
// of a part past the window gives it in its words. A tokenize endpoint would
// count text, not the chat template with its tools, so none is used.
#include <cstdint>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/stream_step_request.hpp"

namespace ostrel::llm {

// What tells one fixed part from another: the system prompt and the tool
// definitions as the wire sends them (`wire_tools`).
std::uint64_t fixed_part_fingerprint(std::string_view system_prompt, const infra::Json& wire_tools);

// Asks the chat role's server to count the step's fixed part; none where the
// answer carries no count, the refusal none, or no answer comes within the
// first chunk's time-out.
std::optional<std::uint64_t> ask_fixed_part_count(const StreamStepRequest& request, const infra::Json& wire_tools);

}  // namespace ostrel::llm
