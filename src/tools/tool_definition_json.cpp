/*
 * Turns a tool definition into JSON text and back; the ordered JSON type fixes the key order on
 * the way out, and the way in stops at the first check that fails.
 */
#include "tools/tool_definition_json.hpp"

#include "infra/text/json.hpp"

namespace ostrel::tools {

std::string tool_definition_json_text(const llm::ToolDefinition& definition, int indent) {
  // The schema is a sorted Json, so its keys stay sorted in the ordered copy.
  infra::OrderedJson text{{"name", definition.name},
                          {"description", definition.description},
                          {"input_schema", infra::OrderedJson(definition.input_schema)}};
  return infra::json_dump(text, indent);
}

std::expected<llm::ToolDefinition, std::string> tool_definition_from_json_text(std::string_view text) {
  auto parsed = infra::parse_json_limited(text);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("not a JSON object"));
  // Indexing a missing key of this mutable object adds a null, so a missing name fails the string
  // check and a missing input_schema comes back as null.
  if (!(*parsed)["name"].is_string()) return std::unexpected(std::string("no \"name\" string"));
  if (!(*parsed)["description"].is_string()) return std::unexpected(std::string("no \"description\" string"));
  return llm::ToolDefinition{(*parsed)["name"].get<std::string>(), (*parsed)["description"].get<std::string>(),
                             std::move((*parsed)["input_schema"])};
}

}  // namespace ostrel::tools
