/*
 * Sorts a tool into a planning role by substring tests on its name and description and by the
 * property names its input schema declares. classify_mcp_tool_role trims and lower-cases these
 * inputs once, turns them into yes/no signals, then walks an ordered chain of rules in which the
 * first match wins. The two name conversions share one spelling table indexed by enum value, and
 * the alias test feeds the provider label. Nothing is kept between calls.
 */
#include "mcp/mcp_planning/mcp_tool_roles.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using Words = std::initializer_list<std::string_view>;

// Matches without word boundaries, so "call" is also found in "recall_notes". The words must be
// lower case, since callers pass lowered text.
bool contains_any(std::string_view text, Words words) {
  return std::ranges::any_of(words, [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

bool has_any(const std::set<std::string, std::less<>>& properties, Words names) {
  return std::ranges::any_of(names, [&](std::string_view name) { return properties.contains(name); });
}

// Takes top-level properties only. A schema without an object "properties" gives an empty set,
// which reads as no signal rather than a failure.
std::set<std::string, std::less<>> property_names(const infra::Json& schema) {
  std::set<std::string, std::less<>> names;
  if (!schema.is_object()) return names;
  auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return names;
  for (const auto& [key, value] : properties->items()) names.insert(infra::ascii_lowercase(infra::trim_whitespace(key)));
  return names;
}

}  // namespace

std::string_view mcp_tool_role_name(McpToolRole role) {
  // The enum value is the index, so the table must list its names in the enumerators' order;
  // mcp_tool_role_from_name relies on the same order when it casts back.
  return infra::EnumSpelling<McpToolRole>::names[static_cast<std::size_t>(role)];
}

std::optional<McpToolRole> mcp_tool_role_from_name(std::string_view name) {
  const auto& names = infra::EnumSpelling<McpToolRole>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<McpToolRole>(i);
  return std::nullopt;
}

McpToolRole classify_mcp_tool_role(std::string_view raw_name, std::string_view raw_description,
                                   const infra::Json& input_schema) {
  const std::string name = infra::ascii_lowercase(infra::trim_whitespace(raw_name));
  const std::string description = infra::ascii_lowercase(infra::trim_whitespace(raw_description));
  const auto properties = property_names(input_schema);

  const bool execute_name = contains_any(name, {"execute", "call", "run", "invoke"});
  const bool inspect_name = contains_any(name, {"get_tool_info", "tool_info", "describe", "schema", "inspect"});
  const bool discovery_name = contains_any(name, {"list", "search", "find", "grep", "browse", "catalog", "discover"});
  const bool execute_description =
      contains_any(description, {"execute a tool", "call a tool", "run a tool", "invoke a tool"});
  const bool inspect_description = contains_any(description, {"detailed information", "tool schema",
                                                              "required parameters", "inspect a tool", "describe tool"});
  const bool discovery_description =
      contains_any(description, {"list tools", "search tools", "find tools", "browse tools", "discover tools"});
  // "tool_names" is both a selector and an inspect property. A tool "tool_details" taking only
  // "tool_names" enters the selector branch, meets no execute or discovery signal, and ends as
  // inspect.
  const bool tool_selector =
      has_any(properties, {"tool", "params", "tool_id", "tool_name", "arguments", "tool_names"});
  const bool search_property =
      has_any(properties, {"query", "limit", "search", "offset", "pattern", "keyword", "keywords", "categories"});
  const bool inspect_property = has_any(properties, {"schema", "fields", "tool_names", "detail_level"});
  const bool discovery = discovery_name || search_property || discovery_description;

  if (tool_selector) {
    // Execute signals come first here, so "call_tool" with "tool_name" and "query" is execute
    // although "query" is a search property.
    if (execute_name || execute_description) return McpToolRole::execute;
    // A name with both kinds of word counts as discovery: "list_tool_schemas" holds "list" and
    // "schema".
    if (inspect_name) return discovery_name ? McpToolRole::discovery : McpToolRole::inspect;
    if (discovery) return McpToolRole::discovery;
    if (inspect_property || inspect_description) return McpToolRole::inspect;
    return McpToolRole::execute;
  }
  // Without a tool selector an execute name alone does not make an execute tool.
  if (execute_description) return McpToolRole::execute;
  // inspect_property is not consulted without a selector, so a tool "weather" with a lone "fields"
  // property and no telling description ends as unknown.
  if (inspect_name) return discovery_name ? McpToolRole::discovery : McpToolRole::inspect;
  if (discovery) return McpToolRole::discovery;
  if (inspect_description) return McpToolRole::inspect;
  return McpToolRole::unknown;
}

bool looks_like_mcp_tool_alias(std::string_view name) {
  const auto lowered = infra::ascii_lowercase(infra::trim_whitespace(name));
  // The two marks may overlap: "mcp__find" passes, while "mcp_web_find" does not.
  return lowered.starts_with("mcp_") && lowered.find("__") != std::string::npos;
}

std::string_view tool_result_provider(bool resolved_to_mcp_tool, std::string_view tool_name) {
  return resolved_to_mcp_tool || looks_like_mcp_tool_alias(tool_name) ? "mcp" : "builtin";
}

}  // namespace ostrel::mcp
