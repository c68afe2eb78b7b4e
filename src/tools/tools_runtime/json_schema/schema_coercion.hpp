#pragma once
// Brings argument values into the types their schema declares ("3" -> 3 for an
// integer field, a JSON text of an object for an object field, ...), with a
// message naming the field and the expected types when a value cannot be.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

std::expected<infra::Json, std::string> coerce_value_for_schema(std::string_view field, const infra::Json& value,
                                                                const infra::Json& schema);
// The argument object's members coerced one by one; `label` names the object
// in messages ("broker execute", "broker inspect").
std::expected<infra::Json, std::string> coerce_object_against_schema(const infra::Json& arguments,
                                                                     const infra::Json& schema,
                                                                     std::string_view label);
std::string expected_type_label(const infra::Json& schema);
void collect_expected_type_labels(const infra::Json& schema, std::vector<std::string>& labels);

}  // namespace ostrel::tools
