#pragma once
// What one OpenAI-compatible stream payload says to the step, and the quick
// reading of the payload most of a stream is made of: one choice (index 0) whose delta
// holds text or reasoning as strings, or tool-call fragments of the plain
// shape (index, id, type, function name and arguments as strings), beside
// plain scalar fields ("id", "model", "index", "finish_reason", "usage": null,
// ...). That reading builds no JSON value; any payload
// it is not sure of (an error, tool calls of another shape, usage counts, a
// "message", arrays, numbers with a fraction, escaped keys, repeated fields,
// anything invalid) is left to the full parse, which reads the same payload
// to the same record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"

namespace ostrel::llm {

// One tool-call fragment as the step applies it, whatever shape it came in.
struct OpenAiToolCallDelta {
  std::optional<std::uint64_t> index;
  std::optional<std::string> id;  // never empty
  std::string name;               // trimmed; empty when the fragment names nothing
  // A piece to append to the arguments, or with `arguments_whole` the whole
  // arguments as JSON text (sent as an object, array or scalar); empty when
  // the fragment carries none.
  std::string arguments;
  bool arguments_whole = false;
  bool operator==(const OpenAiToolCallDelta&) const = default;
};

struct OpenAiPayloadReading {
  // The server's words when the payload is an error object instead of a chunk.
  std::optional<std::string> error;
  std::optional<std::string> finish_reason;  // trimmed, never empty
  ProviderUsage usage;
  bool has_choice = false;                 // the rest is read from the choice with index 0
  std::optional<std::string> reasoning;    // never empty
  std::optional<std::string> content;      // never empty
  std::vector<OpenAiToolCallDelta> tool_calls;
  bool operator==(const OpenAiPayloadReading&) const = default;
};

// None when the payload is not surely of the plain delta shape.
std::optional<OpenAiPayloadReading> read_openai_plain_delta_payload(std::string_view payload);

// A finish reason as the step keeps it: trimmed, none when blank.
std::optional<std::string> openai_finish_reason_from_text(std::string_view text);

}  // namespace ostrel::llm
