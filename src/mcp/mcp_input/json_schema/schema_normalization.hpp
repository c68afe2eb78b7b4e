#pragma once
// Brings a model's MCP arguments toward the server's schema before they are
// checked: text standing for a boolean, integer, number, object or array
// becomes that value wherever the schema declares it, down through nested
// objects and arrays. Never fails: what cannot be converted stays as it was
// and the validator reports it. Also finds schema properties by a normalised
// name (case, "_" and "-" ignored).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

// A new value; the input is not changed.
infra::Json normalize_mcp_value_for_schema(const infra::Json& value, const infra::Json& schema);
// Trimmed, ASCII letters lower-cased, "_" and "-" turned into blanks.
std::string normalize_schema_fragment(std::string_view text);
// The first property (its key as the schema spells it, and its schema) whose
// normalised name is `wanted` (already normalised): the schema's own
// properties in key order, then those of allOf, anyOf and oneOf branches.
std::optional<std::pair<std::string, infra::Json>> schema_property_entry_by_normalized_name(
    const infra::Json& schema, std::string_view wanted);
// Appends the schemas that apply to member `property`: the own `properties`
// entry (exact name), then those of allOf branches, depth first.
void collect_schema_property_schemas(const infra::Json& schema, std::string_view property,
                                     std::vector<infra::Json>& schemas);
// Appends the object `additionalProperties` of the schema and of its allOf
// branches, depth first.
void collect_additional_property_schemas(const infra::Json& schema, std::vector<infra::Json>& schemas);

}  // namespace ostrel::mcp
