#pragma once
// Brings argument values into the types their schema declares ("3" -> 3 for an
// integer field, a JSON text of an object for an object field, a one-element
// array for a single-value field, ...). Strict: a value that cannot be brought
// into a declared type is an error naming the field and the expected types.
// Only the first error is reported; the input is never changed.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::mcp {

std::expected<infra::Json, std::string> coerce_value_for_schema(std::string_view field, const infra::Json& value,
                                                                const infra::Json& schema);
// The argument object's members coerced one by one; `label` names the object
// in messages ("broker execute", "broker inspect").
std::expected<infra::Json, std::string> coerce_object_against_schema(const infra::Json& arguments,
                                                                     const infra::Json& schema,
                                                                     std::string_view label);
// The type names the schema mentions (type, then anyOf, oneOf, allOf
// branches) joined with "|"; "schema-compatible value" when none.
std::string expected_type_label(const infra::Json& schema);
// Appends the names not in `labels` yet.
void collect_expected_type_labels(const infra::Json& schema, std::vector<std::string>& labels);

}  // namespace ostrel::mcp
