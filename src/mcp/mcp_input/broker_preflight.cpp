/*
 * Checks and converts the arguments of broker calls before they are sent, and remembers what
 * inspect calls reveal. A successful inspect result is stored in the session under a key made of
 * server and inner tool name; a later execute call looks up the same key and fails if nothing is
 * there. Calls that are not to a broker, or have another role, pass through unchanged. Failures
 * travel as ready-made error text in the unexpected half of the result.
 */
#include "mcp/mcp_input/broker_preflight.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_input/json_schema/schema_coercion.hpp"
#include "mcp/mcp_planning/mcp_broker_contracts.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// The member's text when it is a string that is not blank.
std::optional<std::string> nonblank_string_member(const Json& value, std::string_view key) {
  const Json* found = infra::json_member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  if (infra::is_all_whitespace(text)) return std::nullopt;
  // Returned with its surrounding whitespace, so callers trim it where that matters.
  return text;
}

Json broker_error_fields(const runtime::ResolvedMcpToolCall& call, std::optional<std::string_view> inner_tool_name) {
  // The inner tool's name is null, not left out, while it is not yet known, so these errors have
  // the same three members either way.
  return Json{{"server_name", call.server_name},
              {"broker_tool", call.original_name},
              {"inner_tool_name", inner_tool_name ? Json(*inner_tool_name) : Json(nullptr)}};
}

// A contract's type, "integer" or "string|null", as a schema's "type".
Json type_schema(const std::string& type) {
  if (type.find('|') == std::string::npos) return type;
  Json types = Json::array();
  // For "string|null" the first pass takes characters 0 to 5 and moves start to 7; the second
  // finds no bar, takes "null" and ends.
  for (std::size_t start = 0;;) {
    const auto bar = type.find('|', start);
    types.push_back(type.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return types;
}

std::string inspect_required_error(const runtime::ResolvedMcpToolCall& call, std::string_view inner_tool_name) {
  return llm::structured_runtime_error_with_extra(
      "MCP_BROKER_INSPECT_REQUIRED",
      fmt::format("Broker execute requires an inspect/get_tool_info step before inner tool '{}' can be executed.",
                  inner_tool_name),
      "Run the broker inspect/get_tool_info tool for this inner tool first, then retry execute with the inspected "
      "schema.",
      broker_error_fields(call, inner_tool_name));
}

std::expected<Json, std::string> preflight_inspect(const runtime::ResolvedMcpToolCall& call, const Json& arguments) {
  // Coercion runs before the checks below so that a list of one name can pass: with tool_names
  // declared as a string, ["search"] becomes "search". Where the schema declares an array the list
  // stays a list and is refused below.
  auto coerced = coerce_object_against_schema(arguments, call.input_schema, "broker inspect");
  if (!coerced)
    return std::unexpected(broker_argument_schema_mismatch_error(
        call, std::nullopt, "tool_names", coerced.error(),
        "Broker inspect/get_tool_info must inspect one inner tool at a time and receive a single concrete inner "
        "tool name as a string."));
  auto tool_names = nonblank_string_member(*coerced, "tool_names");
  if (!tool_names)
    return std::unexpected(broker_argument_schema_mismatch_error(
        call, std::nullopt, "tool_names", "Field 'tool_names' must be a single non-empty string.",
        "Broker inspect/get_tool_info must inspect one inner tool at a time."));
  // Trimmed first, so a line break at the end of a single name does no harm, while "a\nb" is
  // refused as two names.
  if (infra::trim_whitespace(*tool_names).find('\n') != std::string_view::npos)
    return std::unexpected(broker_argument_schema_mismatch_error(
        call, std::nullopt, "tool_names", "Field 'tool_names' must contain exactly one inner tool name.",
        "Retry with a single inner tool name string."));
  return coerced;
}

std::expected<Json, std::string> preflight_execute(const runtime::ToolSessionState& session,
                                                   const runtime::ResolvedMcpToolCall& call, const Json& arguments) {
  // Only the outer arguments are checked here; the inner ones need the contract, which is not
  // known until the lookup below.
  auto coerced = coerce_object_against_schema(arguments, call.input_schema, "broker execute");
  if (!coerced)
    return std::unexpected(broker_argument_schema_mismatch_error(call, std::nullopt, "arguments", coerced.error(),
                                                                 "Retry execute with valid outer broker arguments."));
  auto named = nonblank_string_member(*coerced, "tool_name");
  if (!named)
    return std::unexpected(broker_argument_schema_mismatch_error(
        call, std::nullopt, "tool_name", "Field 'tool_name' must be a single non-empty string.",
        "Retry execute with the exact inner tool name returned by broker discovery/inspect."));
  const std::string inner(infra::trim_whitespace(*named));

  // Told to inspect first even when the inner arguments are wrong as well.
  auto key = broker_contract_cache_key(call.server_name, inner);
  // A key is none when the server name is blank; that is treated like a tool that was not
  // inspected.
  auto cached = key ? session.mcp_broker_contracts.find(*key) : session.mcp_broker_contracts.end();
  if (cached == session.mcp_broker_contracts.end()) return std::unexpected(inspect_required_error(call, inner));
  // Refers into the session's map, which this function does not change.
  const auto& contract = cached->second;

  auto inner_arguments = coerced->find("arguments");
  if (inner_arguments == coerced->end())
    return std::unexpected(broker_argument_schema_mismatch_error(
        call, inner, "arguments", "Field 'arguments' must be present and resolve to an object.",
        "Retry execute after inspecting the inner tool schema and pass arguments as a JSON object."));
  // Arguments sent as JSON text are already an object here if the outer schema declares one. Null
  // passes the outer coercion and is stopped at this point.
  if (!inner_arguments->is_object())
    return std::unexpected(broker_argument_schema_mismatch_error(call, inner, "arguments",
                                                                 "Field 'arguments' must resolve to an object.",
                                                                 "Retry execute with arguments as a JSON object."));
  // Types are checked before missing names, so a call with both faults reports the type first.
  auto inner_coerced = coerce_inner_argument_fields(call, inner, *inner_arguments, contract.parameter_fields);
  if (!inner_coerced) return std::unexpected(inner_coerced.error());
  if (auto missing = missing_required_argument_names(*inner_coerced, contract); !missing.empty())
    return std::unexpected(broker_missing_required_arguments_error(call, inner, missing));

  // Moved only now because inner_arguments points into this object until the coercion above is
  // done. The other outer members are kept, and just "arguments" is replaced.
  Json prepared = std::move(*coerced);
  prepared["arguments"] = std::move(*inner_coerced);
  return prepared;
}

}  // namespace

std::optional<std::string> broker_contract_cache_key(std::string_view server_name, std::string_view inner_tool_name) {
  server_name = infra::trim_whitespace(server_name);
  inner_tool_name = infra::trim_whitespace(inner_tool_name);
  if (server_name.empty() || inner_tool_name.empty()) return std::nullopt;
  // Server " Docs " and tool "Get_Page" give "docs::get_page", so inspect and execute meet on one
  // entry even when they differ in case or padding.
  return infra::ascii_lowercase(server_name) + "::" + infra::ascii_lowercase(inner_tool_name);
}

std::expected<Json, std::string> preflight_broker_mcp_input(const runtime::ToolSessionState& session,
                                                            const runtime::ResolvedMcpToolCall& call,
                                                            const Json& arguments) {
  // Checked before the role, so an ordinary tool whose role happens to be "inspect" is left alone.
  if (!call.planning_profile.is_broker) return arguments;
  if (call.role == "inspect") return preflight_inspect(call, arguments);
  if (call.role == "execute") return preflight_execute(session, call, arguments);
  return arguments;
}

void cache_broker_tool_contract_from_inspect_result(runtime::ToolSessionState& session,
                                                    const runtime::ResolvedMcpToolCall& call,
                                                    const Json& result) {
  if (!call.planning_profile.is_broker || call.role != "inspect") return;
  auto contract = extract_broker_tool_contract(result);
  // A result without a contract leaves an earlier entry for the tool in place.
  if (!contract) return;
  // The tool half of the key comes from the inspect result, not from the call's arguments. A
  // repeated inspect replaces the stored contract, and a contract without a tool name is dropped.
  if (auto key = broker_contract_cache_key(call.server_name, contract->tool_name))
    session.mcp_broker_contracts.insert_or_assign(*key, std::move(*contract));
}

std::expected<Json, std::string> coerce_inner_argument_fields(
    const runtime::ResolvedMcpToolCall& call, std::string_view inner_tool_name, const Json& inner_arguments,
    const std::vector<runtime::McpBrokerParameterField>& parameter_fields) {
  // The keys are views of the names in parameter_fields, which outlives the map. If a name occurs
  // twice, the last field wins.
  std::map<std::string_view, const runtime::McpBrokerParameterField*> by_name;
  for (const auto& field : parameter_fields) by_name.insert_or_assign(field.name, &field);

  Json coerced = Json::object();
  for (const auto& [key, value] : inner_arguments.items()) {
    auto field = by_name.find(key);
    // Unknown members and parameters without a declared type are not errors here; they go to the
    // broker as given.
    if (field == by_name.end() || !field->second->type) {
      coerced[key] = value;
      continue;
    }
    const auto field_label = "arguments." + key;
    // The label serves both as the name in error texts and as the field the coercion sees. With
    // limit declared "integer", a true there fails with "Field 'arguments.limit' expects integer".
    auto typed = coerce_value_for_schema(field_label, value, Json{{"type", type_schema(*field->second->type)}});
    if (!typed)
      return std::unexpected(broker_argument_schema_mismatch_error(
          call, inner_tool_name, field_label, typed.error(),
          "Retry execute with arguments that match the inspected inner-tool schema."));
    coerced[key] = std::move(*typed);
  }
  return coerced;
}

std::vector<std::string> missing_required_argument_names(const Json& inner_arguments,
                                                         const runtime::McpBrokerToolContract& contract) {
  std::vector<std::string> required = contract.required_param_names;
  // Both sources count, because a contract may mark a parameter in its list, on the field, or in
  // both; the search keeps a name from being reported twice.
  for (const auto& field : contract.parameter_fields)
    if (field.required && std::ranges::find(required, field.name) == required.end()) required.push_back(field.name);

  std::vector<std::string> missing;
  for (auto& name : required) {
    // Anything but an object has no members, so every required name is then missing. With a and b
    // required, {"a": null, "b": 0} reports only a.
    auto found = inner_arguments.is_object() ? inner_arguments.find(name) : inner_arguments.end();
    if (!inner_arguments.is_object() || found == inner_arguments.end() || found->is_null())
      missing.push_back(std::move(name));
  }
  return missing;
}

std::string broker_argument_schema_mismatch_error(const runtime::ResolvedMcpToolCall& call,
                                                  std::optional<std::string_view> inner_tool_name,
                                                  std::string_view field, std::string_view message,
                                                  std::string_view hint) {
  Json extra = broker_error_fields(call, inner_tool_name);
  extra["field"] = field;
  return llm::structured_runtime_error_with_extra("MCP_BROKER_ARGUMENT_SCHEMA_MISMATCH", message, hint, extra);
}

std::string broker_missing_required_arguments_error(const runtime::ResolvedMcpToolCall& call,
                                                    std::string_view inner_tool_name,
                                                    const std::vector<std::string>& missing_names) {
  Json extra = broker_error_fields(call, inner_tool_name);
  // The names are given as a list too, so a reader of the error need not take them out of the
  // message.
  extra["missing_required_params"] = missing_names;
  return llm::structured_runtime_error_with_extra(
      "MCP_BROKER_MISSING_REQUIRED_ARGUMENTS",
      fmt::format("Inner tool '{}' is missing required arguments: {}", inner_tool_name,
                  fmt::join(missing_names, ", ")),
      "Call the broker inspect/get_tool_info tool first and retry with every required field present.", extra);
}

}  // namespace ostrel::mcp
