#pragma once
// What one Anthropic "content_block_delta" event says, and the quick reading
// of the delta events most of a stream is made of: a flat object with "type",
// "index" (a plain non-negative integer) and a "delta" whose fields are
// strings, beside other plain scalars. That reading builds no JSON value; an
// event it is not sure of (a stop reason or usage anywhere the fold reads
// them, a "message", nested values, numbers with a fraction, escaped keys,
// repeated fields, anything invalid) is left to the full parse, which reads
// the same event to the same record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::llm {

struct AnthropicDeltaReading {
  std::uint64_t index = 0;  // 0 when missing or not a non-negative integer
  std::string type;         // the delta's "type"
  // The field that type carries ("text", "thinking", "signature",
  // "partial_json"); empty when absent or not a string.
  std::string value;
  bool operator==(const AnthropicDeltaReading&) const = default;
};

// An event's block "index": 0 when missing or not a non-negative integer.
std::uint64_t anthropic_event_block_index(const infra::Json& event);

// The record of a parsed delta event.
AnthropicDeltaReading read_anthropic_delta_value(const infra::Json& event);

// None when the event is not surely of the plain delta shape.
std::optional<AnthropicDeltaReading> read_anthropic_plain_delta_event(std::string_view data);

}  // namespace ostrel::llm
