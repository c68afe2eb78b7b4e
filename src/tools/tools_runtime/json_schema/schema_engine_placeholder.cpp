// Placeholder bodies until the schema engine lands: nothing is reshaped and
// every value passes.
#include "tools/tools_runtime/json_schema/schema_coercion.hpp"
#include "tools/tools_runtime/json_schema/schema_normalization.hpp"
#include "tools/tools_runtime/json_schema/schema_validator.hpp"

namespace ostrel::tools {

using infra::Json;

// Adds no issue, so a caller that takes an empty list as success accepts the value.
void validate_value_against_schema(const Json&, const Json&, SchemaPath&, std::vector<SchemaValidationIssue>&) {}
bool value_matches_schema(const Json&, const Json&) { return true; }
std::string schema_path(const SchemaPath&) { return "/"; }
// Appends without clearing, so issues from earlier calls stay. The path goes through schema_path,
// which answers "/" for every path, so a nested place such as {"a", "0"} is recorded as the root.
void push_schema_issue(std::vector<SchemaValidationIssue>& issues, const SchemaPath& path, std::string_view reason) {
  issues.push_back({schema_path(path), std::string(reason)});
}
// Undeclared says nothing for or against a type, which agrees with the four shape questions below
// answering false.
SchemaTypeAnswer schema_type_match(const Json&, std::string_view) { return SchemaTypeAnswer::Undeclared; }
bool schema_declares_array_shape(const Json&) { return false; }
bool schema_declares_object_shape(const Json&) { return false; }
bool schema_expects_array(const Json&) { return false; }
bool schema_expects_object(const Json&) { return false; }
// An empty set means that no field is required.
std::set<std::string> schema_required_fields(const Json&) { return {}; }
void validate_number_bounds(const Json&, const SchemaPath&, std::vector<SchemaValidationIssue>&, double) {}

// The result always holds a value, a copy of the input, so the error branch of a caller is not
// taken.
std::expected<Json, std::string> coerce_value_for_schema(std::string_view, const Json& value, const Json&) {
  return value;
}
std::expected<Json, std::string> coerce_object_against_schema(const Json& arguments, const Json&, std::string_view) {
  return arguments;
}
std::string expected_type_label(const Json&) { return "any"; }
// Leaves labels as it was, while expected_type_label still answers "any" for use in a message.
void collect_expected_type_labels(const Json&, std::vector<std::string>&) {}

Json normalize_mcp_value_for_schema(const Json& value, const Json&) { return value; }
std::string normalize_schema_fragment(std::string_view text) { return std::string(text); }
// nullopt tells the caller that no property has the wanted name.
std::optional<std::pair<std::string, Json>> schema_property_entry_by_normalized_name(const Json&, std::string_view) {
  return std::nullopt;
}
void collect_schema_property_schemas(const Json&, std::string_view, std::vector<Json>&) {}
void collect_additional_property_schemas(const Json&, std::vector<Json>&) {}

}  // namespace ostrel::tools
