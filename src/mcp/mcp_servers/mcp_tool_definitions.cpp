/*
 * Converts tools listed by a server into the snapshots that the registry stores, and stored
 * snapshots of enabled servers into the definitions offered to the model. Both listing forms
 * settle on a description first and then share one builder for alias and role. On the way out, a
 * schema that asks for a base64 image is rewritten to ask for an image reference, while the stored
 * schema keeps the server's own form.
 */
#include "mcp/mcp_servers/mcp_tool_definitions.hpp"

#include <algorithm>
#include <set>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_servers/mcp_server_names.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"

namespace ostrel::mcp {
namespace {

constexpr std::string_view image_ref_key = "target_image_ref";
constexpr std::string_view image_ref_description =
    "Attached/session image reference such as @image:..., @upload:..., or @session/.... Do not inline base64; the "
    "Desktop runtime converts this reference to the MCP server's target_image_base64 during execution.";

// "Target-Image_Base64" becomes "target image base64" and matches below; "targetImageBase64"
// becomes "targetimagebase64" and does not, as no blanks are put between words.
std::string normalised_property_key(std::string_view key) {
  std::string out = infra::ascii_lowercase(infra::trim_whitespace(key));
  std::ranges::replace(out, '-', ' ');
  std::ranges::replace(out, '_', ' ');
  return out;
}

// The role is classified from the description already settled by the caller, so a title or name
// used in its place counts too. The caller passes the same set for every tool of a listing, as
// alias allocation works against it.
McpToolSnapshot make_snapshot(std::string_view server_name, const std::string& name, std::string description,
                              const infra::Json& input_schema, std::set<std::string, std::less<>>& taken) {
  McpToolSnapshot snapshot;
  snapshot.alias = allocate_tool_alias(server_name, name, taken);
  snapshot.name = name;
  snapshot.description = std::move(description);
  snapshot.input_schema = input_schema;
  snapshot.mcp_role =
      std::string(mcp_tool_role_name(classify_mcp_tool_role(name, snapshot.description, input_schema)));
  return snapshot;
}

}  // namespace

std::vector<McpToolSnapshot> convert_stdio_tools_to_snapshots(std::string_view server_name,
                                                              const std::vector<McpStdioListedTool>& tools) {
  // Starts empty on each call, so aliases are allocated without regard to those of other servers.
  std::set<std::string, std::less<>> taken;
  std::vector<McpToolSnapshot> snapshots;
  for (const auto& tool : tools) {
    const std::string_view trimmed = tool.description ? infra::trim_whitespace(*tool.description) : "";
    // With a blank description, the title "Search" is used for a tool named "q". A title that is
    // present is taken untrimmed, even when empty; only a missing one falls back to the name.
    std::string description = !trimmed.empty() ? std::string(trimmed) : tool.title ? *tool.title : tool.name;
    snapshots.push_back(make_snapshot(server_name, tool.name, std::move(description), tool.input_schema, taken));
  }
  return snapshots;
}

std::vector<McpToolSnapshot> convert_tool_definitions_to_snapshots(std::string_view server_name,
                                                                   const std::vector<McpListedTool>& tools) {
  std::set<std::string, std::less<>> taken;
  std::vector<McpToolSnapshot> snapshots;
  for (const auto& tool : tools) {
    const auto trimmed = infra::trim_whitespace(tool.description);
    std::string description = trimmed.empty() ? tool.name : std::string(trimmed);
    snapshots.push_back(make_snapshot(server_name, tool.name, std::move(description), tool.input_schema, taken));
  }
  return snapshots;
}

// Works on a copy and calls itself for combinator members. A schema that is not an object, such as
// the boolean true, comes back as it is. Schemas nested inside properties are not searched.
infra::Json model_facing_mcp_image_input_schema(const infra::Json& schema) {
  if (!schema.is_object()) return schema;
  infra::Json copy = schema;
  if (auto properties = copy.find("properties"); properties != copy.end() && properties->is_object()) {
    std::optional<std::string> base64_key;
    for (const auto& [key, value] : properties->items())
      if (normalised_property_key(key) == "target image base64") {
        // The key is copied and the loop left before anything is erased, as erasing would
        // invalidate the iteration. Only the first matching property is replaced.
        base64_key = key;
        break;
      }
    if (base64_key) {
      properties->erase(*base64_key);
      (*properties)[std::string(image_ref_key)] = {{"type", "string"}, {"description", image_ref_description}};
      // Keeps the input as required or optional as it was: ["prompt", "target_image_base64"]
      // becomes ["prompt", "target_image_ref"], while a list without the old key gains nothing.
      if (auto required = copy.find("required"); required != copy.end() && required->is_array()) {
        infra::Json kept = infra::Json::array();
        bool removed = false;
        bool has_ref = false;
        for (auto& element : *required) {
          if (element.is_string() && element.get_ref<const std::string&>() == *base64_key) {
            removed = true;
            continue;
          }
          if (element.is_string() && element.get_ref<const std::string&>() == image_ref_key) has_ref = true;
          kept.push_back(std::move(element));
        }
        // Without the second test, a schema that already required the reference would name it
        // twice.
        if (removed && !has_ref) kept.push_back(image_ref_key);
        *required = std::move(kept);
      }
    }
  }
  // Runs whether or not this level had an image property, since a member may declare one of its
  // own.
  for (const char* combinator : {"allOf", "anyOf", "oneOf"})
    if (auto members = copy.find(combinator); members != copy.end() && members->is_array())
      for (auto& member : *members) member = model_facing_mcp_image_input_schema(member);
  return copy;
}

std::vector<llm::ToolDefinition> enabled_tool_definitions_of(const std::vector<McpServerInfo>& servers) {
  std::vector<llm::ToolDefinition> definitions;
  for (const auto& server : servers) {
    if (!server.enabled) continue;
    for (const auto& tool : server.tools) {
      // A tool listed without a schema is offered as taking an object.
      auto schema = tool.input_schema.is_null() ? infra::Json{{"type", "object"}}
                                                : model_facing_mcp_image_input_schema(tool.input_schema);
      definitions.push_back({tool.alias, tool.description, std::move(schema)});
    }
  }
  // Stable, so tools of different servers that share an alias stay in the order of the server
  // list.
  std::ranges::stable_sort(definitions, {}, &llm::ToolDefinition::name);
  return definitions;
}

// The read takes the state file mutex, so this must not be called while holding its guard, and it
// may write back a repaired list.
std::vector<llm::ToolDefinition> load_enabled_tool_definitions_from_state_path(
    const std::optional<std::filesystem::path>& state_path) {
  const auto store = load_state_store_or_default_from_path(state_path);
  std::vector<McpServerInfo> servers;
  for (const auto& [name, entry] : store.servers) servers.push_back(entry_to_info(entry));
  return enabled_tool_definitions_of(servers);
}

}  // namespace ostrel::mcp
