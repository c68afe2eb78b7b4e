/*
 * Turns the error text of a failed MCP result into a capability issue by matching fixed lower-case
 * cues. Detection first asks whether the result reports an error at all, then gathers error-like
 * strings from the result and from its primary payload, and hands the first non-blank one to the
 * classifier. The functions share no state.
 */
#include "mcp/mcp_planning/mcp_capability_issues.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

bool has_cue(std::string_view text, std::string_view cue) { return text.find(cue) != std::string_view::npos; }

bool contains_any_cue(std::string_view text, std::initializer_list<std::string_view> cues) {
  return std::ranges::any_of(cues, [&](std::string_view cue) { return has_cue(text, cue); });
}

// The guidance of the first category the lower-cased text matches. The cues
// are plain substrings: "auth" also matches "author", "unavailable" a passing
// "Service Unavailable".
std::optional<std::string_view> guidance_for(std::string_view lowered) {
  if (contains_any_cue(lowered, {"requires dependencies", "install with:", "module not found", "missing optional dependency"}))
    return "This capability is unavailable in the current MCP environment. Use discovery/inspect tools or choose a "
           "different executable tool.";
  // A quoted tool name needs both halves: "Tool 'grep' not found" matches, "file not found" does
  // not. Standing before the "auth" test, this keeps "Unknown tool 'author_search'" from being
  // answered as an authentication problem.
  if ((has_cue(lowered, "tool '") && has_cue(lowered, "not found")) || has_cue(lowered, "unknown tool"))
    return "The requested inner tool is unavailable. Re-run discovery/inspect to confirm the exact tool name before "
           "executing.";
  if (contains_any_cue(lowered, {"api key", "authentication", "auth", "not set", "bearer token", "missing token"}))
    return "This MCP capability is blocked by missing authentication or configuration. Use another tool or fix the MCP "
           "setup before retrying.";
  if (contains_any_cue(lowered, {"unsupported", "not supported", "unavailable"}))
    return "This MCP capability is not supported by the current server/runtime. Use discovery/inspect to choose a "
           "different path.";
  return std::nullopt;
}

}  // namespace

std::optional<McpCapabilityIssue> classify_capability_issue(std::string_view text) {
  const auto detail = infra::trim_whitespace(text);
  if (detail.empty()) return std::nullopt;
  // The lowered copy lives only for this statement. The guidance may outlive it because it views a
  // string literal, not the text.
  auto guidance = guidance_for(infra::ascii_lowercase(detail));
  if (!guidance) return std::nullopt;
  return McpCapabilityIssue{.detail = std::string(detail), .guidance = std::string(*guidance)};
}

std::vector<std::string> collect_error_like_strings(const Json& value) {
  std::vector<std::string> strings;
  if (!value.is_object()) return strings;
  for (auto key : {"error", "message"})
    if (auto text = infra::nonempty_text_member(value, key)) strings.push_back(std::move(*text));
  if (const Json* content = infra::json_member(value, "content"); content != nullptr && content->is_array())
    for (const auto& item : *content)
      if (const std::string* text = infra::text_member(item, "text")) {
        // Copied untrimmed and even when blank, unlike the two members above, which is why the
        // detection loop tests for blank strings itself.
        strings.push_back(*text);
        break;
      }
  return strings;
}

std::optional<McpCapabilityIssue> detect_non_retryable_mcp_capability_issue(const Json& result) {
  if (!mcp_result_has_error(result)) return std::nullopt;
  auto strings = collect_error_like_strings(result);
  const auto primary = view_mcp_primary_payload(result);
  // The outer strings stay in front. With a content text of {"error":"Unknown tool"}, that whole
  // JSON text is classified first and becomes the detail, not the payload's shorter "Unknown
  // tool".
  for (auto& text : collect_error_like_strings(primary.value_or(result))) strings.push_back(std::move(text));
  for (const auto& text : strings)
    if (!infra::is_all_whitespace(text)) return classify_capability_issue(text);
  return std::nullopt;
}

}  // namespace ostrel::mcp
