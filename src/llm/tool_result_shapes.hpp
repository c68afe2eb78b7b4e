#pragma once
// The structured tool-result shapes that budget truncation recognises: the
// compact protocol receipt and the full result envelope ("mode"
// "tool_result_v2"), read as JSON objects restricted to their own keys. The
// tool-result store owns these records; this is the least the prompt budget
// needs of them until that store exists.
#include <cstddef>
#include <optional>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// The receipt with only its own keys, when `value` is one.
std::optional<infra::Json> read_protocol_receipt(const infra::Json& value);

// The envelope with only its own keys, when `value` is one whose fields the
// truncation touches have their types.
std::optional<infra::Json> read_result_envelope(const infra::Json& value);

// Shrinks a receipt towards `budget` characters of compact JSON: lists cut,
// then the summary compacted, then removed; stops as soon as it fits.
infra::Json compact_tool_result_protocol_receipt(const infra::Json& receipt, std::size_t budget);

// The first `limit` characters of the value's text when longer (no marker,
// the copy absent), else the value itself; `chars` is its full length.
struct ValueExcerpt {
  std::optional<std::string> excerpt;
  std::optional<infra::Json> value;
  bool truncated = false;
  std::size_t chars = 0;
};
ValueExcerpt value_excerpt(const infra::Json& value, std::size_t limit);

// Characters of the value's compact JSON.
std::size_t json_chars(const infra::Json& value);

}  // namespace ostrel::llm
