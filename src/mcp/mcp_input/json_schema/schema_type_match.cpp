// The schema inspections: declared types, shapes and required names.
#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_input/json_schema/schema_keywords.hpp"
#include "mcp/mcp_input/json_schema/schema_validator.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// These lists serve two ends: direct_answer consults them only when `type` is neither a string nor
// an array, while schema_expects_array and schema_expects_object consult them even beside an
// explicit `type`.
constexpr std::array<std::string_view, 7> array_shape_keywords{
    "items", "prefixItems", "contains", "minItems", "maxItems", "uniqueItems", "unevaluatedItems"};
constexpr std::array<std::string_view, 10> object_shape_keywords{
    "properties",    "required",     "additionalProperties", "patternProperties", "minProperties",
    "maxProperties", "propertyNames", "dependentRequired",   "dependentSchemas",  "unevaluatedProperties"};

template <std::size_t N>
bool has_any_keyword(const Json& schema, const std::array<std::string_view, N>& keywords) {
  for (std::string_view keyword : keywords)
    if (infra::json_member(schema, keyword)) return true;
  return false;
}

bool names_type(const Json& entry, std::string_view type_name) {
  return entry.is_string() && infra::equals_ignore_ascii_case(entry.get_ref<const std::string&>(), type_name);
}

// An explicit `type` settles the answer, and shape keywords count only without one.
// {"type":["string","null"]} is Declared for null and Excluded for integer; {"properties":{}} is
// Declared for object and Undeclared for string. Names are compared literally, so type "number"
// excludes "integer", and an empty type list excludes every type.
SchemaTypeAnswer direct_answer(const Json& schema, std::string_view type_name) {
  const Json* type = infra::json_member(schema, "type");
  if (type && type->is_string()) return names_type(*type, type_name) ? SchemaTypeAnswer::Declared : SchemaTypeAnswer::Excluded;
  if (type && type->is_array()) {
    for (const Json& entry : *type)
      if (names_type(entry, type_name)) return SchemaTypeAnswer::Declared;
    return SchemaTypeAnswer::Excluded;
  }
  bool shaped = false;
  if (type_name == "array") shaped = schema_declares_array_shape(schema);
  if (type_name == "object") shaped = schema_declares_object_shape(schema);
  return shaped ? SchemaTypeAnswer::Declared : SchemaTypeAnswer::Undeclared;
}

// anyOf / oneOf: some branch declaring the type is enough.
SchemaTypeAnswer alternatives_answer(const Json& branches, std::string_view type_name) {
  // One branch that leaves the type open keeps the whole answer open. For "string", a branch of
  // type integer and a branch holding only `minimum` give Excluded and Undeclared, so the result
  // is Undeclared. An empty list gives Excluded.
  bool some_undeclared = false;
  for (const Json& branch : branches) {
    const SchemaTypeAnswer answer = schema_type_match(branch, type_name);
    if (answer == SchemaTypeAnswer::Declared) return answer;
    if (answer == SchemaTypeAnswer::Undeclared) some_undeclared = true;
  }
  return some_undeclared ? SchemaTypeAnswer::Undeclared : SchemaTypeAnswer::Excluded;
}

// allOf: one branch excluding the type is enough.
SchemaTypeAnswer conjunction_answer(const Json& branches, std::string_view type_name) {
  // The opposite default from the alternatives: an empty list, or branches that are all silent on
  // the type, give Undeclared, so an allOf without type information does not restrict the schema
  // around it.
  bool some_declared = false;
  for (const Json& branch : branches) {
    const SchemaTypeAnswer answer = schema_type_match(branch, type_name);
    if (answer == SchemaTypeAnswer::Excluded) return answer;
    if (answer == SchemaTypeAnswer::Declared) some_declared = true;
  }
  return some_declared ? SchemaTypeAnswer::Declared : SchemaTypeAnswer::Undeclared;
}

}  // namespace

// The schema's own keywords and each combinator must all hold, so their answers are combined like
// an allOf: one Excluded beats any Declared. With type "string" beside an anyOf of only integer
// branches, "string" is Excluded. The helpers call back into this function for each branch, so
// nested combinators are resolved from the inside out.
SchemaTypeAnswer schema_type_match(const Json& schema, std::string_view type_name) {
  bool declared = false;
  bool excluded = false;
  auto note = [&](SchemaTypeAnswer answer) {
    declared = declared || answer == SchemaTypeAnswer::Declared;
    excluded = excluded || answer == SchemaTypeAnswer::Excluded;
  };
  note(direct_answer(schema, type_name));
  for (std::string_view keyword : {"anyOf", "oneOf"})
    if (const Json* branches = schema_array_keyword(schema, keyword))
      note(alternatives_answer(*branches, type_name));
  if (const Json* branches = schema_array_keyword(schema, "allOf"))
    note(conjunction_answer(*branches, type_name));
  if (excluded) return SchemaTypeAnswer::Excluded;
  return declared ? SchemaTypeAnswer::Declared : SchemaTypeAnswer::Undeclared;
}

bool schema_declares_array_shape(const Json& schema) { return has_any_keyword(schema, array_shape_keywords); }

bool schema_declares_object_shape(const Json& schema) { return has_any_keyword(schema, object_shape_keywords); }

// A shape keyword is enough even against `type`: {"type":"string","items":{}} expects an array
// here, although schema_type_match answers Excluded for it. Callers that need the strict answer
// use schema_declares.
bool schema_expects_array(const Json& schema) {
  return schema_declares_array_shape(schema) || schema_type_match(schema, "array") == SchemaTypeAnswer::Declared;
}

bool schema_expects_object(const Json& schema) {
  return schema_declares_object_shape(schema) || schema_type_match(schema, "object") == SchemaTypeAnswer::Declared;
}

// Being a set, the result lists a repeated name once and in sorted order, which fixes the order in
// which missing fields are reported.
std::set<std::string> schema_required_fields(const Json& schema) {
  std::set<std::string> names;
  const Json* required = schema_array_keyword(schema, "required");
  if (!required) return names;
  for (const Json& entry : *required) {
    if (!entry.is_string()) continue;
    const std::string_view name = infra::trim_whitespace(entry.get_ref<const std::string&>());
    if (!name.empty()) names.emplace(name);
  }
  return names;
}

}  // namespace ostrel::mcp
