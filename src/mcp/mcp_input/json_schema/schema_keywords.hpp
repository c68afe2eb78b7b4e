#pragma once
// The lenient keyword lookups the schema engine shares: a keyword of an
// unexpected JSON type counts as absent.
#include <string_view>

#include "infra/text/json.hpp"
#include "infra/text/json_members.hpp"
#include "mcp/mcp_input/json_schema/schema_validator.hpp"

namespace ostrel::mcp {

// Only Declared counts as the schema expecting the type.
inline bool schema_declares(const infra::Json& schema, std::string_view type_name) {
  return schema_type_match(schema, type_name) == SchemaTypeAnswer::Declared;
}

// The keyword's value when it is an array (allOf, anyOf, oneOf, enum, ...).
inline const infra::Json* schema_array_keyword(const infra::Json& schema, std::string_view keyword) {
  const infra::Json* member = infra::json_member(schema, keyword);
  return member && member->is_array() ? member : nullptr;
}

}  // namespace ostrel::mcp
