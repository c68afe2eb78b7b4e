#pragma once
// What the dispatcher takes of MCP planning before it arrives: the outer-alias
// misuse test, the capability cache key of an execute-role call, and the
// recognition of failures that a retry cannot fix.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// True when the arguments' "tool_name" is a string whose trimmed, lower-cased
// text starts with "mcp_" and contains "__" (an outer MCP alias).
bool is_mcp_meta_tool_name_misuse(const infra::Json& arguments);

// "<server>::execute::<inner tool>" (both trimmed and lower-cased) for the
// execute role only. The inner tool is the arguments' "tool_name", else their
// "name", else the tool's original name.
std::optional<std::string> build_mcp_capability_cache_key(std::string_view server_name, std::string_view role,
                                                          std::string_view original_name,
                                                          const infra::Json& prepared_arguments);

struct McpCapabilityIssue {
  std::string code = "MCP_TOOL_UNAVAILABLE";
  std::string reason;  // the trimmed failure text
  std::string hint;
};

// An issue when the failure text names a missing dependency, an unknown or
// unavailable inner tool, missing authentication or configuration, or an
// unsupported capability; none otherwise.
std::optional<McpCapabilityIssue> classify_capability_issue(std::string_view failure_text);

// For a result that reports an error: the issue its error texts (top level and
// primary payload) reveal, if any.
std::optional<McpCapabilityIssue> detect_non_retryable_mcp_capability_issue(const infra::Json& result);

}  // namespace ostrel::mcp
