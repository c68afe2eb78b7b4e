#pragma once
// Checks a JSON value against the JSON-Schema subset MCP servers use, with
// each issue at its JSON-Pointer path. Schemas from outside servers are read
// leniently: a keyword of an unexpected type counts as absent.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

struct SchemaValidationIssue {
  std::string path;  // JSON Pointer, "/" for the root
  std::string reason;

  bool operator==(const SchemaValidationIssue&) const = default;
};

// Whether a schema declares a JSON type; only Declared counts as expecting it.
enum class SchemaTypeAnswer { Declared, Excluded, Undeclared };

// A value's place as the validator walks it: object keys and array indexes.
using SchemaPath = std::vector<std::string>;

void validate_value_against_schema(const infra::Json& schema, const infra::Json& value, SchemaPath& path,
                                   std::vector<SchemaValidationIssue>& issues);
bool value_matches_schema(const infra::Json& schema, const infra::Json& value);
std::string schema_path(const SchemaPath& path);
void push_schema_issue(std::vector<SchemaValidationIssue>& issues, const SchemaPath& path, std::string_view reason);
SchemaTypeAnswer schema_type_match(const infra::Json& schema, std::string_view type_name);
bool schema_declares_array_shape(const infra::Json& schema);
bool schema_declares_object_shape(const infra::Json& schema);
bool schema_expects_array(const infra::Json& schema);
bool schema_expects_object(const infra::Json& schema);
std::set<std::string> schema_required_fields(const infra::Json& schema);
void validate_number_bounds(const infra::Json& schema, const SchemaPath& path,
                            std::vector<SchemaValidationIssue>& issues, double number);

}  // namespace ostrel::tools
