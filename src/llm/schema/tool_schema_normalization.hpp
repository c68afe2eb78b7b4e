#pragma once
// Turning a tool's input schema into one that describes a single plain JSON
// object, as OpenAI-compatible and Gemini function declarations need. A top
// level offering alternatives ("oneOf", "anyOf") or a conjunction ("allOf") is
// flattened: the properties of every object-like member are merged, required
// fields combined and "additionalProperties" decided. Combinators below the
// top level are left alone. Pure JSON work; never fails.
#include <set>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// Not an object: {"type": "object", "properties": {}, "required": []}; {}
// stays {}; an object without top-level combinators comes back unchanged;
// otherwise build_provider_compatible_tool_object_schema.
infra::Json normalize_tool_schema_for_openai_compatible(const infra::Json& schema);

// The flattening of a schema with top-level combinators. In alternatives mode
// ("oneOf" or "anyOf" present) a field is required when every object-like
// member, the top level included, requires it; in conjunction mode ("allOf"
// only) when any does. The schema's own required fields always stay.
infra::Json build_provider_compatible_tool_object_schema(const infra::Json& schema);

// The string entries of the object's "required" array (empty otherwise).
std::set<std::string> schema_required_fields_as_set(const infra::Json& schema);

// One schema for a property described by two members: a copy when equal,
// else {"anyOf": [...]} of the distinct variants, an "anyOf" member's own
// variants taken in its place.
infra::Json merge_schema_variants(const infra::Json& first, const infra::Json& second);

// Deep equality where numbers are equal only when of the same kind (unsigned
// integer, negative integer, floating point) and value: 1 and 1.0 differ.
bool schema_values_equal(const infra::Json& a, const infra::Json& b);

}  // namespace ostrel::llm
