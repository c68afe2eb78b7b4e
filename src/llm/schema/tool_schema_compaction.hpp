#pragma once
// Compacting a tool's description and input schema before it goes into a
// model request: the description may be cut to a number of characters, and
// the "description" keys inside the input schema may be removed except at
// listed paths. The caller's values are never changed.
//
// Paths name a place in the schema: a root property "query", its items
// "query.items", the second "anyOf" member inside property "filters"
// "filters.anyOf[1]"; a kept path is "<tool name>.<path>".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::llm {

struct ToolSchemaCompactionPolicy {
  std::vector<std::string> kept_description_paths;
  std::optional<std::size_t> max_description_chars;  // none: no limit
  bool strip_nested_descriptions = false;
};

// The neutral policy (the default value) changes nothing.

// The description, cut to the limit's first characters plus "..." when it has
// more characters (not bytes) than the limit.
std::string compact_tool_description(std::string_view description, const ToolSchemaCompactionPolicy& policy);

// A copy of the input schema, its nested descriptions stripped when the
// policy says so.
infra::Json compact_tool_input_schema(const infra::Json& input_schema, std::string_view tool_name,
                                      const ToolSchemaCompactionPolicy& policy);

// A copy of the tool with its description and input schema compacted; the
// name is kept.
ToolDefinition compact_tool_schema_for_model(const ToolDefinition& tool, const ToolSchemaCompactionPolicy& policy);

// Removes "description" from schema objects under `value` (whose path is
// `path`, empty at the root), keeping it where "<tool>.<path>" is listed (never
// at the root). Walks "properties", "items", "oneOf", "anyOf" and "allOf"
// only; a property named "description" is a property, not a description.
void strip_nested_schema_descriptions(infra::Json& value, std::string_view tool_name, const std::string& path,
                                      const ToolSchemaCompactionPolicy& policy);

}  // namespace ostrel::llm
