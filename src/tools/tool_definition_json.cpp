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

}  // namespace ostrel::tools
