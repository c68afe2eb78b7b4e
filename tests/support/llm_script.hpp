#pragma once
// Scripted answers of the loopback model service written as JSON, for the
// standalone double that end-to-end tests start (and any test that would
// rather write a script than build responses by hand).
//
// A script is an array of answers for "/chat/completions", or an object whose
// keys are route names ("openai_chat_completions", "openai_models",
// "openai_embeddings", "anthropic_messages", "gemini_stream_generate_content",
// "gemini_generate_content", "gemini_batch_embed_contents") and whose values
// are arrays of answers. An answer is one of:
//   "text"                                    a streamed text answer
//   {"text": "..." | ["piece", ...], "reasoning": "..."}
//                                             streamed, one frame per piece
//   {"tool_calls": [{"id", "name", "arguments": {...}}]}
//                                             streamed tool calls
//   {"json": <value>}                         a whole JSON body
//   {"status": 500, "body": "..." | <value>, "content_type": "..."}
//   {"sse": ["raw bytes", ...]}               an event stream as given
// with optional "status" (for json), "delay_ms", "stall_before_head",
// "stall_after_pieces", "reset_after_pieces", "repeat" (queued that many times)
// "for_stream" (served only to a request whose body asks for a stream, or
// only to one that does not, whatever its place in the queue) and
// "for_body_containing" (served only to a request whose body holds the text).
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/llm_double.hpp"

namespace ostrel::test {

using ScriptedAnswers = std::vector<std::pair<LlmRoute, ScriptedResponse>>;

// The answers in queue order, or the reason the script is not one.
std::expected<ScriptedAnswers, std::string> read_llm_script(const nlohmann::json& script);

// The route of a script key ("openai_models"), or an error naming the known keys.
std::expected<LlmRoute, std::string> llm_route_named(std::string_view name);

}  // namespace ostrel::test
