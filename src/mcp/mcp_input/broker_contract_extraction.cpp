/*
 * Turns a broker's inspect result into a tool contract in three narrowing steps: find the payload,
 * find the one tool object in it, then read that tool's names and parameters. Each step returns
 * nothing as soon as its input does not fit, and the extraction then ends without a contract. The
 * tool and its schema are passed along as pointers into the payload, so the payload has to outlive
 * them.
 */
#include "mcp/mcp_input/broker_contract_extraction.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "infra/text/json_members.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

std::optional<Json> primary_payload(const Json& result) {
  const bool mcp_shaped = result.is_object() && (result.contains("content") || result.contains("structuredContent"));
  if (!mcp_shaped) return result;
  // Structured content wins over the text blocks even if it turns out to describe no tool; a null
  // one counts as absent.
  if (const Json* structured = infra::json_member(result, "structuredContent");
      structured != nullptr && !structured->is_null())
    return *structured;
  const Json* content = infra::json_member(result, "content");
  if (content == nullptr || !content->is_array()) return std::nullopt;
  for (const auto& block : *content) {
    const Json* text = infra::json_member(block, "text");
    // Blocks without text, such as images, are passed over.
    if (text == nullptr || !text->is_string()) continue;
    if (auto parsed = infra::json_parse(text->get_ref<const std::string&>()); parsed && parsed->is_object())
      return parsed;
    // The first text block decides: when it is not a JSON object, later blocks are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

const Json* parameter_schema(const Json& tool) {
  // A key whose value is neither object nor array is skipped, so a null "inputSchema" beside a
  // filled "parameters" yields the latter.
  for (std::string_view key : std::array<std::string_view, 3>{"inputSchema", "input_schema", "parameters"})
    if (const Json* schema = infra::json_member(tool, key);
        schema != nullptr && (schema->is_object() || schema->is_array()))
      return schema;
  return nullptr;
}

bool describes_tool(const Json& value) {
  return value.is_object() &&
         (!infra::text_member_or_empty(value, "name").empty() ||
          !infra::text_member_or_empty(value, "tool_name").empty() || parameter_schema(value) != nullptr);
}

const Json* tool_object(const Json& payload) {
  // The outermost match wins, so a payload with its own "name" is taken as the tool even if it
  // also has a "tool" member.
  if (describes_tool(payload)) return &payload;
  if (const Json* tool = infra::json_member(payload, "tool"); tool != nullptr && describes_tool(*tool)) return tool;
  // With two or more entries nothing says which one was inspected, so only a list of one is
  // accepted.
  if (const Json* tools = infra::json_member(payload, "tools");
      tools != nullptr && tools->is_array() && tools->size() == 1 && describes_tool(tools->front()))
    return &tools->front();
  return nullptr;
}

void read_object_schema(const Json& schema, runtime::McpBrokerToolContract& contract) {
  // Read before the properties, because each field's required flag is looked up in this list.
  // Names that have no property stay in the list.
  if (const Json* required = infra::json_member(schema, "required"); required != nullptr && required->is_array())
    for (const auto& name : *required)
      if (name.is_string()) contract.required_names.push_back(name.get<std::string>());
  const Json* properties = infra::json_member(schema, "properties");
  if (properties == nullptr || !properties->is_object()) return;
  for (const auto& [name, property] : properties->items()) {
    runtime::McpBrokerParameterField field{.name = name};
    // A "type" given as an array, such as ["string", "null"], leaves the field without a type.
    if (const Json* type = infra::json_member(property, "type"); type != nullptr && type->is_string())
      field.type_name = type->get<std::string>();
    field.required = std::ranges::find(contract.required_names, name) != contract.required_names.end();
    contract.parameter_fields.push_back(std::move(field));
  }
}

// [{"name", "type", "required": bool}, ...]
void read_parameter_list(const Json& parameters, runtime::McpBrokerToolContract& contract) {
  for (const auto& entry : parameters) {
    auto name = infra::text_member_or_empty(entry, "name");
    if (name.empty()) continue;
    runtime::McpBrokerParameterField field{.name = name};
    if (auto type = infra::text_member_or_empty(entry, "type"); !type.empty()) field.type_name = type;
    const Json* required = infra::json_member(entry, "required");
    // Only a JSON true counts; the text "true" leaves the field optional. Here the flag sits on
    // the field alone and required_names is not filled.
    field.required = required != nullptr && required->is_boolean() && required->get<bool>();
    contract.parameter_fields.push_back(std::move(field));
  }
}

}  // namespace

std::optional<runtime::McpBrokerToolContract> extract_broker_tool_contract(const Json& result) {
  auto payload = primary_payload(result);
  if (!payload) return std::nullopt;
  const Json* tool = tool_object(*payload);
  if (tool == nullptr) return std::nullopt;
  runtime::McpBrokerToolContract contract;
  contract.name = infra::text_member_or_empty(*tool, "name");
  if (contract.name.empty()) contract.name = infra::text_member_or_empty(*tool, "tool_name");
  contract.original_name = infra::text_member_or_empty(*tool, "original_name");
  if (const Json* schema = parameter_schema(*tool)) {
    // The schema's shape picks the reader. A tool without a schema still gives a contract, with
    // names but no parameters.
    if (schema->is_object()) read_object_schema(*schema, contract);
    else read_parameter_list(*schema, contract);
  }
  return contract;
}

}  // namespace ostrel::mcp
