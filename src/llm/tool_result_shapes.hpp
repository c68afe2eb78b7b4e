#pragma once
// The structured tool-result shapes that budget truncation recognises: the
// compact protocol receipt and the full result envelope ("mode"
// "tool_result_v2"), read as JSON objects restricted to their own keys. The
// tool-result store owns these records; this is the least the prompt budget
// needs of them until that store exists.
#include <cstddef>
#include <optional>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// The hint a result whose value was cut to fit carries beside its exact read plan.
inline constexpr std::string_view kCutToolResultHint =
    "The inline value was cut to fit the context. Call tool_result_read with the exact_read_plan to read the stored "
    "result.";

// A structured tool result: an object whose "mode" is "tool_result_v2".
bool is_tool_result_v2(const infra::Json& value);

// The receipt with only its own keys, when `value` is one.
std::optional<infra::Json> read_protocol_receipt(const infra::Json& value);

// The envelope with only its own keys, when `value` is one whose fields the
// truncation touches have their types.
std::optional<infra::Json> read_result_envelope(const infra::Json& value);

// A receipt over `budget` characters of compact JSON, shrunk by the installed
// receipt compactor (runtime/upward_slots.hpp). Without one, or when the
// compactor cannot read the receipt, the receipt loses its `result_summary`.
infra::Json compact_tool_result_protocol_receipt(const infra::Json& receipt, std::size_t budget);

// A value cut to a character limit. The value's text is a string's own
// characters, or the compact JSON of any other value. Longer than the limit:
// `excerpt` holds its first `max_chars` characters (no marker) and `truncated`
// is set; otherwise `payload` holds the whole value. `total_chars` is the
// text's full length. The result store's readers use this same excerpt.
struct ValueExcerpt {
  std::optional<std::string> excerpt;
  std::optional<infra::Json> payload;
  bool truncated = false;
  std::size_t total_chars = 0;
};
ValueExcerpt value_excerpt(const infra::Json& value, std::size_t max_chars);

// Characters of the value's compact JSON.
std::size_t json_chars(const infra::Json& value);

}  // namespace ostrel::llm
