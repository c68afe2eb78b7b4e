#pragma once
// A tool definition as JSON text, both ways. Written: exactly the keys "name",
// "description", "input_schema", in that order, with the schema's object keys
// in ascending byte order at every level and its arrays in their own order.
// Read: an object with the strings "name" and "description" and any
// "input_schema" (a built-in tool's `<tool>.json`).
#include <expected>
#include <string>
#include <string_view>

#include "llm/tool_definition.hpp"

namespace ostrel::tools {

// indent < 0 gives the compact form.
std::string tool_definition_json_text(const llm::ToolDefinition& definition, int indent = -1);

// The definition the text describes; an error naming what is missing when it
// does not parse or lacks "name" or "description".
std::expected<llm::ToolDefinition, std::string> tool_definition_from_json_text(std::string_view text);

}  // namespace ostrel::tools
