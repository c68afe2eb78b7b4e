#pragma once
// Cutting and writing tool-result values for the model. The excerpt and the
// text form of a tool-result content live with the LLM conversation (its
// adapters and budget code, below this area, use the very same functions);
// they are named here for the result store's readers. Lengths count
// characters (Unicode scalar values), never bytes. Pure functions.
#include <cstddef>
#include <string>
#include <string_view>

#include "llm/conversation.hpp"
#include "llm/tool_result_shapes.hpp"
#include "tools/tool_results/prompt_view.hpp"

namespace ostrel::tools {

using llm::ValueExcerpt;
using llm::value_excerpt;
// A string's own text (no quotes), any other value as compact JSON.
using llm::serialize_tool_result_content;

// The first `n` characters of `text`, or all of it; no marker is added.
std::string exact_prefix_chars(std::string_view text, std::size_t n);

// Characters of the view's compact JSON in its declared member order.
std::size_t serialized_len(const ToolResultPromptViewV1& view);

}  // namespace ostrel::tools
