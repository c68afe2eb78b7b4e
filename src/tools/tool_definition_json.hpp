#pragma once
// A tool definition as JSON text: exactly the keys "name", "description",
// "input_schema", in that order, with the schema's object keys in ascending
// byte order at every level and its arrays in their own order.
#include <string>

#include "llm/tool_definition.hpp"

namespace ostrel::tools {

// indent < 0 gives the compact form.
std::string tool_definition_json_text(const llm::ToolDefinition& definition, int indent = -1);

}  // namespace ostrel::tools
