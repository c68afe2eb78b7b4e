// The search-strategy tokens of document-search tools ("semantic", "keyword",
// "filter") and which of them a strategy property accepts.
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_input/json_schema/schema_validator.hpp"
#include "mcp/mcp_input/mcp_input_schema_preflight.hpp"

namespace ostrel::mcp {

using infra::Json;

bool push_strategy_token(std::vector<std::string>& tokens, std::string_view token) {
  token = infra::trim_whitespace(token);
  if (token.empty()) return false;
  auto lowered = infra::ascii_lowercase(token);
  for (const auto& held : tokens)
    if (held == lowered) return false;
  tokens.push_back(std::move(lowered));
  return true;
}

std::vector<std::string> collect_strategy_tokens(const Json* value) {
  std::vector<std::string> tokens;
  if (value == nullptr) return tokens;
  auto take = [&tokens](const Json& element) {
    if (element.is_string()) push_strategy_token(tokens, element.get_ref<const std::string&>());
  };
  if (value->is_array()) {
    for (const auto& element : *value) take(element);
  } else {
    take(*value);
  }
  return tokens;
}

bool strategy_token_allowed(const Json& strategy_schema, std::string_view token) {
  const Json* schema = &strategy_schema;
  if (schema_expects_array(strategy_schema) && strategy_schema.is_object())
    if (auto items = strategy_schema.find("items"); items != strategy_schema.end()) schema = &*items;
  if (!schema->is_object()) return true;
  auto choices = schema->find("enum");
  if (choices == schema->end() || !choices->is_array()) return true;
  for (const auto& choice : *choices)
    if (choice.is_string() &&
        infra::equals_ignore_ascii_case(infra::trim_whitespace(choice.get_ref<const std::string&>()), token))
      return true;
  return false;
}

}  // namespace ostrel::mcp
