/*
 * Reads a stored-result read request from a parsed value or from text; both ways apply the field
 * rules in `ToolResultPreferredReadRequest::describe`, and failures come back as error text.
 */
#include "tools/tool_results/preferred_read_request.hpp"

namespace ostrel::tools {

std::expected<ToolResultPreferredReadRequest, std::string> read_preferred_read_request(const infra::Json& value) {
  return infra::read_json<ToolResultPreferredReadRequest>(infra::OrderedJson(value));
}

std::expected<ToolResultPreferredReadRequest, std::string> read_preferred_read_request_text(std::string_view text) {
  return infra::read_json_text<ToolResultPreferredReadRequest>(text);
}

}  // namespace ostrel::tools
