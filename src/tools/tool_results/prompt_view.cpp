/*
 * Converts the value to ordered JSON, the form the shared record reader takes.
 */
#include "tools/tool_results/prompt_view.hpp"

namespace ostrel::tools {

std::expected<ToolResultPromptViewV1, std::string> read_prompt_view(const infra::Json& value) {
  return infra::read_json<ToolResultPromptViewV1>(infra::OrderedJson(value));
}

}  // namespace ostrel::tools
