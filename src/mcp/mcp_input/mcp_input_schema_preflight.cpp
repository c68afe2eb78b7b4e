#include "mcp/mcp_input/mcp_input_schema_preflight.hpp"

#include <fmt/core.h>

#include <array>
#include <optional>

#include "infra/hashing.hpp"
#include "infra/text/json_members.hpp"
#include "mcp/mcp_input/json_schema/schema_normalization.hpp"
#include "mcp/mcp_input/json_schema/schema_validator.hpp"
#include "mcp/capability/capability_scoring.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

constexpr std::size_t kFingerprintDigits = 16;

// The member of `arguments` under a schema property's exact name, when it has content.
const Json* member_with_content(const Json& arguments, const std::string& name) {
  auto found = arguments.find(name);
  if (found == arguments.end() || !value_has_effective_content(*found)) return nullptr;
  return &*found;
}

bool property_in_use(const Json& schema, const Json& arguments, std::string_view normalized_name) {
  auto property = schema_property_entry_by_normalized_name(schema, normalized_name);
  return property && member_with_content(arguments, property->first) != nullptr;
}

// A document search whose filters are in use gets "filter" in its strategy,
// after "semantic" and "keyword" when it names no strategy of its own and its
// query or keywords are in use. Anything unexpected leaves the value as it is.
Json complete_search_strategy(const Json& schema, const Json& normalized) {
  auto filters = schema_property_entry_by_normalized_name(schema, "filters");
  if (!filters || member_with_content(normalized, filters->first) == nullptr) return normalized;
  auto strategy = schema_property_entry_by_normalized_name(schema, "search strategy");
  if (!strategy) return normalized;
  const auto& [strategy_name, strategy_schema] = *strategy;
  if (!strategy_token_allowed(strategy_schema, "filter")) return normalized;

  auto held = normalized.find(strategy_name);
  auto tokens = collect_strategy_tokens(held == normalized.end() ? nullptr : &*held);
  bool added = false;
  if (tokens.empty()) {
    const bool query_in_use =
        property_in_use(schema, normalized, "query") || property_in_use(schema, normalized, "semantic query");
    if (query_in_use && strategy_token_allowed(strategy_schema, "semantic"))
      added = push_strategy_token(tokens, "semantic");
    if (property_in_use(schema, normalized, "keywords") && strategy_token_allowed(strategy_schema, "keyword"))
      added = push_strategy_token(tokens, "keyword") || added;
  }
  added = push_strategy_token(tokens, "filter") || added;
  if (!added || tokens.empty()) return normalized;

  Json completed = normalized;
  completed[strategy_name] = schema_expects_array(strategy_schema) ? Json(tokens) : Json(tokens.front());
  return completed;
}

Json schema_member_or(const Json& schema, std::string_view key, Json fallback) {
  const Json* found = infra::json_member(schema, key);
  return found ? *found : fallback;
}

Json schema_summary(const Json& schema) {
  Json property_names = Json::array();
  if (auto properties = schema_member_or(schema, "properties", nullptr); properties.is_object())
    for (const auto& [name, _] : properties.items()) property_names.push_back(name);
  return Json{{"type", schema_member_or(schema, "type", nullptr)},
              {"required", schema_member_or(schema, "required", Json::array())},
              {"property_names", std::move(property_names)},
              {"additional_properties", schema_member_or(schema, "additionalProperties", nullptr)}};
}

// Structural equality in which 1 and 1.0 differ.
bool same_json(const Json& a, const Json& b) { return infra::json_dump(a) == infra::json_dump(b); }

std::string validation_error(const runtime::ResolvedMcpToolCall& call, std::string_view name,
                             const std::string& fingerprint, const std::vector<SchemaValidationIssue>& issues,
                             const Json& arguments, const Json& prepared) {
  Json issue_list = Json::array();
  for (const auto& issue : issues) issue_list.push_back(Json{{"path", issue.path}, {"reason", issue.reason}});
  Json extra{{"server_name", call.server_name},
             {"tool_name", name},
             {"mcp_original_name", call.original_name},
             {"schema_fingerprint", fingerprint},
             {"issues", std::move(issue_list)},
             {"raw_input", redact_large_base64_values(arguments)},
             {"schema_summary", schema_summary(call.input_schema)}};
  if (!same_json(prepared, arguments)) extra["prepared_input"] = redact_large_base64_values(prepared);
  return llm::structured_runtime_error_with_extra(
      "MCP_INPUT_SCHEMA_VALIDATION_ERROR",
      fmt::format("Input for '{}' does not match the raw MCP tool schema at {}: {}", name, issues.front().path,
                  issues.front().reason),
      "Retry with arguments that exactly match the MCP server's exposed tool schema.", extra);
}

}  // namespace

std::string mcp_schema_fingerprint(const Json& input_schema) {
  return infra::sha256_hex(infra::json_dump(input_schema)).substr(0, kFingerprintDigits);
}

std::expected<PreparedRawMcpInput, std::string> preflight_mcp_input_schema(const runtime::ResolvedMcpToolCall& call,
                                                                           std::string_view name,
                                                                           const Json& arguments) {
  auto fingerprint = mcp_schema_fingerprint(call.input_schema);
  // The broker preflight already shaped a broker's arguments.
  if (call.planning_profile.is_broker) return PreparedRawMcpInput{arguments, std::move(fingerprint)};

  Json prepared = normalize_mcp_value_for_schema(arguments, call.input_schema);
  const auto kind = resolve_semantic_kind_for_mcp_tool(name, call.input_schema, call.server_name,
                                                       call.original_name, mcp_tool_role_from_name(call.role));
  if (kind == ToolSemanticKind::document_search && prepared.is_object())
    prepared = complete_search_strategy(call.input_schema, prepared);

  SchemaPath path;
  std::vector<SchemaValidationIssue> issues;
  validate_value_against_schema(call.input_schema, prepared, path, issues);
  if (!issues.empty()) return std::unexpected(validation_error(call, name, fingerprint, issues, arguments, prepared));
  return PreparedRawMcpInput{std::move(prepared), std::move(fingerprint)};
}

}  // namespace ostrel::mcp
