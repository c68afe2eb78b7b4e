#pragma once
// Failures of MCP calls that a retry cannot fix: a missing dependency on the
// server, an unknown inner tool, missing authentication or configuration, or
// an unsupported capability, recognised by fixed cues in the error text. The
// dispatcher remembers such a failure per capability key and answers it with
// the code, the text as the message and the category's guidance as the hint.
// Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

struct McpCapabilityIssue {
  std::string detail;    // the classified text, trimmed, its letter case kept
  std::string guidance;  // what the model should do instead
  std::string error_code = "MCP_TOOL_UNAVAILABLE";

  bool operator==(const McpCapabilityIssue&) const = default;
};

// The first category whose cue occurs in the trimmed, ASCII lower-cased text;
// none for a blank text or one that matches no category.
std::optional<McpCapabilityIssue> classify_capability_issue(std::string_view text);

// The value's non-blank "error" and "message" (trimmed), then the "text" of
// the first item of its "content" that has one, as written.
std::vector<std::string> collect_error_like_strings(const infra::Json& value);

// For a result that reports an error: the classification of the first
// non-blank error-like string of the result, then of its primary payload;
// later strings are not tried.
std::optional<McpCapabilityIssue> detect_non_retryable_mcp_capability_issue(const infra::Json& result);

}  // namespace ostrel::mcp
