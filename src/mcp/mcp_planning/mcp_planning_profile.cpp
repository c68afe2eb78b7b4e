/*
 * Sorts a server's tools by classified role into alias lists, tells from those lists whether the
 * server is a broker, checks for an alias given as an inner tool name, and builds the key for
 * execute calls. The functions share no state.
 */
#include "mcp/mcp_planning/mcp_planning_profile.hpp"

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {

runtime::McpServerPlanningProfile planning_profile_from_alias_roles(const std::vector<McpToolSnapshot>& tools) {
  runtime::McpServerPlanningProfile profile;
  for (const auto& tool : tools) {
    switch (classify_mcp_tool_role(tool.name, tool.description, tool.input_schema)) {
      case McpToolRole::discovery: profile.discovery_aliases.push_back(tool.alias); break;
      case McpToolRole::inspect: profile.inspect_aliases.push_back(tool.alias); break;
      case McpToolRole::execute: profile.execute_aliases.push_back(tool.alias); break;
      case McpToolRole::unknown: break;
    }
  }
  // Decided after the loop, once the lists are complete. Execute and inspect aliases together make
  // a broker; execute aliases alone, or discovery with inspect, do not.
  profile.is_broker =
      !profile.execute_aliases.empty() && (!profile.discovery_aliases.empty() || !profile.inspect_aliases.empty());
  return profile;
}

bool is_mcp_meta_tool_name_misuse(const infra::Json& arguments) {
  const std::string* name = infra::text_member(arguments, "tool_name");
  return name != nullptr && looks_like_mcp_tool_alias(*name);
}

std::optional<std::string> build_mcp_capability_cache_key(std::string_view server_name, McpToolRole role,
                                                          std::string_view tool_name, const infra::Json& arguments) {
  if (role != McpToolRole::execute) return std::nullopt;
  const infra::Json* named = infra::json_member(arguments, "tool_name");
  // Only an absent "tool_name" leads to "name"; a blank one falls back to the called tool's name.
  if (named == nullptr) named = infra::json_member(arguments, "name");
  const std::string inner = infra::nonempty_text(named).value_or(std::string(tool_name));
  // Server " Files " with {"name":"Read"} gives "files::execute::read".
  return fmt::format("{}::execute::{}", infra::ascii_lowercase(infra::trim_whitespace(server_name)),
                     infra::ascii_lowercase(inner));
}

}  // namespace ostrel::mcp
