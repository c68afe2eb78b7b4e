/*
 * Reads a broker's JSON answer in two ways: as the contract of one tool, with its parameters, or
 * as a list of candidate tool names. Both extract_broker_tool_contract and
 * extract_candidate_tool_names first let source_object unwrap an MCP-shaped result, then work on
 * plain JSON. Missing or oddly typed members lead to absent fields or an empty result, not to an
 * error text.
 */
#include "mcp/mcp_planning/mcp_broker_contracts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

constexpr std::size_t candidate_name_limit = 8;
constexpr unsigned candidate_depth_limit = 4;
constexpr std::array<std::string_view, 4> candidate_name_keys{"name", "title", "tool_name", "original_name"};
constexpr std::array<std::string_view, 4> candidate_container_keys{"tools", "tool_names", "items", "results"};

// The primary payload of an MCP-shaped result, else the value itself.
Json source_object(const Json& result) {
  // Either key marks the value as MCP-shaped. If no payload comes out of it, the whole value is
  // used, so a plain object that merely has a "content" member can still be read.
  if (infra::has_key(result, "content") || infra::has_key(result, "structuredContent"))
    if (auto payload = extract_mcp_primary_payload_details(result).payload) return std::move(*payload);
  return result;
}

std::optional<std::string> field_type(const Json* type) {
  if (type == nullptr) return std::nullopt;
  if (type->is_string()) return type->get<std::string>();
  if (!type->is_array()) return std::nullopt;
  auto names = infra::nonempty_texts(type);
  if (names.empty()) return std::nullopt;
  // A list of types becomes one text: ["string", "null"] gives "string|null".
  return fmt::format("{}", fmt::join(names, "|"));
}

runtime::McpBrokerParameterField parameter_field(const std::string& name, const Json& schema,
                                                 const std::vector<std::string>& required) {
  runtime::McpBrokerParameterField field{.name = name};
  field.type = field_type(infra::json_member(schema, "type"));
  field.description = infra::nonempty_text_member(schema, "description");
  // Kept as JSON, so a default of 5 and one of "5" stay distinct.
  if (const Json* fallback = infra::json_member(schema, "default")) field.default_value = *fallback;
  field.required = std::ranges::find(required, name) != required.end();
  return field;
}

// The pointer returned points into source, which has to outlive its use. A top-level "properties"
// that is not an object does not end the search; the one under "parameter" is tried next.
const Json* parameter_properties(const Json& source) {
  if (const Json* properties = infra::json_member(source, "properties"); properties != nullptr && properties->is_object())
    return properties;
  if (const Json* properties = infra::json_at_path(source, {"parameter", "properties"});
      properties != nullptr && properties->is_object())
    return properties;
  return nullptr;
}

}  // namespace

// The first key present decides, even when its list is empty: {"required": [], "required_params":
// ["id"]} gives no names.
std::vector<std::string> extract_required_param_names_full(const Json& object) {
  const Json* list = nullptr;
  if (infra::has_key(object, "required")) list = infra::json_member(object, "required");
  else if (infra::has_key(object, "required_params")) list = infra::json_member(object, "required_params");
  else if (infra::has_key(object, "parameter")) list = infra::json_at_path(object, {"parameter", "required"});
  return infra::nonempty_texts(list);
}

std::optional<runtime::McpBrokerToolContract> extract_broker_tool_contract(const Json& result) {
  const Json source = source_object(result);
  if (!source.is_object()) return std::nullopt;
  auto name = infra::nonempty_text_member(source, "name");
  if (!name) name = infra::nonempty_text_member(source, "tool_names");
  if (!name) return std::nullopt;
  runtime::McpBrokerToolContract contract;
  contract.tool_name = std::move(*name);
  // Falls back to contract.tool_name, not to name, whose text has just been moved away.
  contract.original_name = infra::nonempty_text_member(source, "original_name").value_or(contract.tool_name);
  // Has to be filled before the loop, since parameter_field looks each property up in it to set
  // required.
  contract.required_param_names = extract_required_param_names_full(source);
  if (const Json* properties = parameter_properties(source))
    for (const auto& [property, schema] : properties->items())
      contract.parameter_fields.push_back(parameter_field(property, schema, contract.required_param_names));
  return contract;
}

// Walks depth first and adds to the caller's seen and names. Depths 0 to 4 are entered: in
// {"results": [{"tools": [{"name": "a"}]}]} the object is 0, the arrays are 1 and 3, and the one
// holding "a" is 4, so a container inside that one is not followed.
void collect_candidate_tool_names(const Json& value, std::set<std::string>& seen, std::vector<std::string>& names,
                                  unsigned depth) {
  if (depth > candidate_depth_limit || names.size() >= candidate_name_limit) return;
  if (value.is_array()) {
    std::size_t visited = 0;
    for (const auto& element : value) {
      // Elements that yield no name count as visited too, so a long array of them ends after
      // eight.
      if (visited++ == candidate_name_limit || names.size() >= candidate_name_limit) break;
      collect_candidate_tool_names(element, seen, names, depth + 1);
    }
    return;
  }
  if (!value.is_object()) return;
  // An object's own names come before those in its containers. seen drops repeats, so an equal
  // "name" and "title" give one entry, and names keeps the order of first sight.
  for (auto key : candidate_name_keys)
    if (auto name = infra::nonempty_text_member(value, key); name && seen.insert(*name).second)
      names.push_back(std::move(*name));
  for (auto key : candidate_container_keys)
    if (const Json* member = infra::json_member(value, key)) collect_candidate_tool_names(*member, seen, names, depth + 1);
}

std::vector<std::string> extract_candidate_tool_names(const Json& result) {
  std::set<std::string> seen;
  std::vector<std::string> names;
  // The unwrapped copy lives until this call ends, which is enough because the names are collected
  // as strings of their own.
  collect_candidate_tool_names(source_object(result), seen, names, 0);
  return names;
}

}  // namespace ostrel::mcp
