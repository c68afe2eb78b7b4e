#include "mcp/mcp_planning/mcp_capability_issues.hpp"

#include <array>
#include <vector>

#include <fmt/core.h>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

struct IssueFamily {
  std::array<std::string_view, 6> markers;
  std::string_view hint;
};

constexpr std::array<IssueFamily, 4> issue_families{{
    {{"no module named", "modulenotfounderror", "command not found", "missing dependency", "is not installed",
      "dependency not found"},
     "The MCP server lacks a dependency this capability needs. Do not retry it; choose a different tool or tell the "
     "user what is missing."},
    {{"unknown tool", "tool not found", "no such tool", "tool is not available", "tool unavailable",
      "method not found"},
     "The inner tool does not exist on this MCP server. Use discovery/inspect tools to pick an available tool."},
    {{"unauthorized", "authentication required", "api key", "not configured", "missing credentials",
      "permission denied"},
     "The MCP server needs authentication or configuration that is missing. Ask the user to configure the server "
     "instead of retrying."},
    {{"not supported", "unsupported", "not implemented", "capability unavailable", "", ""},
     "The MCP server does not support this capability. Choose a different tool or approach."},
}};

}  // namespace

bool is_mcp_meta_tool_name_misuse(const Json& arguments) {
  auto name = infra::nonempty_text_member(arguments, "tool_name");
  if (!name) return false;
  const auto lowered = infra::ascii_lowercase(*name);
  return lowered.starts_with("mcp_") && lowered.find("__") != std::string::npos;
}

std::optional<std::string> build_mcp_capability_cache_key(std::string_view server_name, std::string_view role,
                                                          std::string_view original_name,
                                                          const Json& prepared_arguments) {
  if (role != "execute") return std::nullopt;
  std::optional<std::string> inner;
  if (prepared_arguments.is_object() && prepared_arguments.contains("tool_name"))
    inner = infra::nonempty_text_member(prepared_arguments, "tool_name");
  else
    inner = infra::nonempty_text_member(prepared_arguments, "name");
  if (!inner) inner = std::string(infra::trim_whitespace(original_name));
  return fmt::format("{}::execute::{}", infra::ascii_lowercase(infra::trim_whitespace(server_name)),
                     infra::ascii_lowercase(*inner));
}

std::optional<McpCapabilityIssue> classify_capability_issue(std::string_view failure_text) {
  const auto reason = infra::trim_whitespace(failure_text);
  if (reason.empty()) return std::nullopt;
  const auto lowered = infra::ascii_lowercase(reason);
  for (const auto& family : issue_families)
    for (auto marker : family.markers)
      if (!marker.empty() && lowered.find(marker) != std::string::npos)
        return McpCapabilityIssue{.reason = std::string(reason), .hint = std::string(family.hint)};
  return std::nullopt;
}

std::optional<McpCapabilityIssue> detect_non_retryable_mcp_capability_issue(const Json& result) {
  if (!mcp::mcp_result_has_error(result)) return std::nullopt;
  std::vector<std::string> texts;
  if (auto error = infra::nonempty_text_member(result, "error")) texts.push_back(*error);
  if (auto payload = mcp::extract_mcp_primary_payload_details(result).payload) {
    if (payload->is_string()) texts.push_back(payload->get<std::string>());
    for (auto key : {"error", "message"})
      if (auto text = infra::nonempty_text_member(*payload, key)) texts.push_back(*text);
  }
  for (const auto& text : texts)
    if (auto issue = classify_capability_issue(text)) return issue;
  return std::nullopt;
}

}  // namespace ostrel::mcp
