#pragma once
// Checks a JSON value against the JSON-Schema subset MCP servers use, with
// each issue at its JSON-Pointer path, and the schema inspections the MCP
// input pipeline shares (declared types, array/object shape, required names).
// Schemas from outside servers are read leniently: a keyword of an unexpected
// type counts as absent, and a schema that is not an object has no keywords.
// Nothing here throws or fails; references between schemas are not followed,
// so the work is bounded by the sizes of the schema and the value.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::mcp {

struct SchemaValidationIssue {
  std::string path;  // JSON Pointer, "/" for the root
  std::string reason;

  bool operator==(const SchemaValidationIssue&) const = default;

  static constexpr infra::RecordForm form{.name = "SchemaValidationIssue"};
  static void describe(auto& f, auto& r) {
    f.required("path", r.path);
    f.required("reason", r.reason);
  }
};

// Issues kept by one validation; later ones are dropped.
inline constexpr std::size_t max_schema_issues = 25;

// Whether a schema declares a JSON type; only Declared counts as expecting it.
enum class SchemaTypeAnswer { Declared, Excluded, Undeclared };

// A value's place as the validator walks it: object keys and array indexes.
using SchemaPath = std::vector<std::string>;

// Appends the issues of `value` (found at `path`) to `issues`; `path` is the
// same again on return.
void validate_value_against_schema(const infra::Json& schema, const infra::Json& value, SchemaPath& path,
                                   std::vector<SchemaValidationIssue>& issues);
// No issue at all for the value at the root.
bool value_matches_schema(const infra::Json& schema, const infra::Json& value);
// "/" for the root; "~" and "/" in segments escaped as "~0" and "~1".
std::string schema_path(const SchemaPath& path);
// Appends the issue unless `max_schema_issues` are held already.
void push_schema_issue(std::vector<SchemaValidationIssue>& issues, const SchemaPath& path, std::string_view reason);
// `type_name` is one of null, boolean, integer, number, string, array, object.
SchemaTypeAnswer schema_type_match(const infra::Json& schema, std::string_view type_name);
// The schema holds an array-shape (object-shape) keyword, whatever its value.
bool schema_declares_array_shape(const infra::Json& schema);
bool schema_declares_object_shape(const infra::Json& schema);
// A declared shape, or the type Declared.
bool schema_expects_array(const infra::Json& schema);
bool schema_expects_object(const infra::Json& schema);
// The trimmed, non-empty string entries of `required`.
std::set<std::string> schema_required_fields(const infra::Json& schema);
// minimum, maximum, exclusiveMinimum, exclusiveMaximum, each when a number.
void validate_number_bounds(const infra::Json& schema, const SchemaPath& path,
                            std::vector<SchemaValidationIssue>& issues, double number);

}  // namespace ostrel::mcp
