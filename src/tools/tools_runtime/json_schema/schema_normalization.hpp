#pragma once
// Reshapes a model's MCP arguments toward the server's schema (property names
// matched in normalised form, single values wrapped for array fields, ...)
// before they are checked. Never fails: what cannot be reshaped stays.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

infra::Json normalize_mcp_value_for_schema(const infra::Json& value, const infra::Json& schema);
// Trimmed, ASCII letters lower-cased, "_" and "-" turned into blanks.
std::string normalize_schema_fragment(std::string_view text);
// The first property (its key as the schema spells it, and its schema) whose
// normalised name is `wanted`.
std::optional<std::pair<std::string, infra::Json>> schema_property_entry_by_normalized_name(
    const infra::Json& schema, std::string_view wanted);
void collect_schema_property_schemas(const infra::Json& schema, std::string_view property,
                                     std::vector<infra::Json>& schemas);
void collect_additional_property_schemas(const infra::Json& schema, std::vector<infra::Json>& schemas);

}  // namespace ostrel::tools
