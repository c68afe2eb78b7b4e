/*
 * Builds a smaller copy of a tool definition for a model request. compact_tool_schema_for_model
 * shortens the description and copies the schema, and strip_nested_schema_descriptions then edits
 * that copy in place, carrying the path it has reached so each description can be checked against
 * the kept list.
 */
#include "llm/schema/tool_schema_compaction.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

std::string child_path(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : fmt::format("{}.{}", path, name);
}

}  // namespace

std::string compact_tool_description(std::string_view description, const ToolSchemaCompactionPolicy& policy) {
  if (!policy.max_description_chars) return std::string(description);
  std::string_view kept = infra::utf8_prefix(description, *policy.max_description_chars);
  // The comparison is in bytes, which is enough because the prefix is shorter only if something
  // was cut. With a limit of 5, "abcdefgh" becomes "abcde...", so the result may exceed the limit
  // by the three dots.
  if (kept.size() == description.size()) return std::string(description);
  return std::string(kept) + "...";
}

infra::Json compact_tool_input_schema(const infra::Json& input_schema, std::string_view tool_name,
                                      const ToolSchemaCompactionPolicy& policy) {
  // The strip works in place, so it must be given this copy and not the caller's schema.
  infra::Json copy = input_schema;
  if (policy.strip_nested_descriptions) strip_nested_schema_descriptions(copy, tool_name, "", policy);
  return copy;
}

void strip_nested_schema_descriptions(infra::Json& value, std::string_view tool_name, const std::string& path,
                                      const ToolSchemaCompactionPolicy& policy) {
  // Reached for an "items" that is a list of schemas, giving paths such as "query.items[0]".
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      strip_nested_schema_descriptions(value[i], tool_name,
                                       path.empty() ? fmt::format("[{}]", i) : fmt::format("{}[{}]", path, i), policy);
    return;
  }
  if (!value.is_object()) return;
  if (value.contains("description")) {
    const auto& kept = policy.kept_description_paths;
    // For tool "search" at path "filters.anyOf[1]" the listed entry must be exactly
    // "search.filters.anyOf[1]"; keeping a parent's description does not keep those below it.
    const bool keep = !path.empty() && std::find(kept.begin(), kept.end(), fmt::format("{}.{}", tool_name, path)) != kept.end();
    if (!keep) value.erase("description");
  }
  // Recursion goes into each property's schema and never treats the "properties" map as a schema
  // itself, which is why a property called "description" is not erased.
  if (auto properties = value.find("properties"); properties != value.end() && properties->is_object())
    for (auto& [name, schema] : properties->items()) strip_nested_schema_descriptions(schema, tool_name, child_path(path, name), policy);
  if (auto items = value.find("items"); items != value.end())
    strip_nested_schema_descriptions(*items, tool_name, child_path(path, "items"), policy);
  for (std::string_view keyword : {"oneOf", "anyOf", "allOf"}) {
    auto members = value.find(std::string(keyword));
    if (members == value.end() || !members->is_array()) continue;
    for (std::size_t i = 0; i < members->size(); ++i)
      strip_nested_schema_descriptions((*members)[i], tool_name, child_path(path, fmt::format("{}[{}]", keyword, i)),
                                       policy);
  }
}

ToolDefinition compact_tool_schema_for_model(const ToolDefinition& tool, const ToolSchemaCompactionPolicy& policy) {
  return ToolDefinition{.name = tool.name,
                        .description = compact_tool_description(tool.description, policy),
                        .input_schema = compact_tool_input_schema(tool.input_schema, tool.name, policy)};
}

}  // namespace ostrel::llm
