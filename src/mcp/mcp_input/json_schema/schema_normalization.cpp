// Lenient normalisation of MCP argument values toward a schema, and the
// lookup of schema properties by normalised name.
#include "mcp/mcp_input/json_schema/schema_normalization.hpp"

#include <cmath>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_input/json_schema/schema_keywords.hpp"
#include "mcp/mcp_input/json_schema/schema_text_scalars.hpp"
#include "mcp/mcp_input/json_schema/schema_validator.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Schemas are collected by address while walking and copied only at the
// public boundary.
void collect_property_schema_refs(const Json& schema, std::string_view property, std::vector<const Json*>& out) {
  // Only allOf is descended, since all its branches bind the value together. An anyOf or oneOf
  // branch may not apply to this value, so property schemas found only there take no part in the
  // conversion. The collected pointers refer into `schema` and hold only while it lives.
  if (const Json* properties = infra::json_member(schema, "properties"))
    if (const Json* entry = infra::json_member(*properties, property)) out.push_back(entry);
  if (const Json* branches = schema_array_keyword(schema, "allOf"))
    for (const Json& branch : *branches) collect_property_schema_refs(branch, property, out);
}

// `additionalProperties` given as true or false carries no schema to convert toward, so only the
// object form is collected.
void collect_additional_schema_refs(const Json& schema, std::vector<const Json*>& out) {
  if (const Json* additional = infra::json_member(schema, "additionalProperties");
      additional && additional->is_object())
    out.push_back(additional);
  if (const Json* branches = schema_array_keyword(schema, "allOf"))
    for (const Json& branch : *branches) collect_additional_schema_refs(branch, out);
}

Json normalize_text(const Json& value, const Json& schema) {
  const std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
  // A declared string wins over every other reading: with type ["string", "integer"] the text "42"
  // stays text. The untrimmed value is returned, so its surrounding blanks survive too.
  if (trimmed.empty() || schema_declares(schema, "string")) return value;

  const bool wants_object = schema_expects_object(schema);
  const bool wants_array = schema_expects_array(schema);
  if ((wants_object && trimmed.front() == '{') || (wants_array && trimmed.front() == '[')) {
    // The parsed container goes through normalisation again with the same schema, so text inside
    // it is converted as well: the text {"n":"3"} becomes {"n":3} when `n` is an integer. The
    // recursion moves on because the parsed value is no longer a string. Text that does not parse
    // falls through to the scalar readings and in the end comes back unchanged.
    std::optional<Json> parsed = infra::json_parse_within(trimmed).value;
    if (parsed && ((parsed->is_object() && wants_object) || (parsed->is_array() && wants_array)))
      return normalize_mcp_value_for_schema(*parsed, schema);
  }
  if (schema_declares(schema, "boolean"))
    if (auto flag = schema_text_as_boolean(trimmed)) return *flag;
  // Integer is tried before number, so "3" becomes the integer 3 when both are declared. Text such
  // as "1e3", or digits beyond the 64-bit range, is no integer here and converts only if number is
  // declared too.
  if (schema_declares(schema, "integer"))
    if (auto integer = schema_text_as_integer(trimmed)) return *integer;
  // JSON has no notation for infinities or NaN, so "inf", "nan" or an overflowing "1e999" stays
  // text for the validator to report.
  if (schema_declares(schema, "number"))
    if (auto number = schema_text_as_number(trimmed); number && std::isfinite(*number)) return *number;
  return value;
}

Json normalize_object(const Json& value, const Json& schema) {
  Json normalized = Json::object();
  std::vector<const Json*> candidates;
  for (auto member = value.begin(); member != value.end(); ++member) {
    candidates.clear();
    collect_property_schema_refs(schema, member.key(), candidates);
    // `additionalProperties` is a fallback only: it counts when neither the schema's own
    // `properties` nor an allOf branch names the member.
    if (candidates.empty()) collect_additional_schema_refs(schema, candidates);
    Json member_value = member.value();
    // Each candidate works on the result of the one before. If the first declares an integer, "3"
    // becomes 3, and a later candidate declaring a string leaves that 3 alone, because scalars are
    // converted only from text. With no candidate the member is copied as it is.
    for (const Json* candidate : candidates) member_value = normalize_mcp_value_for_schema(member_value, *candidate);
    normalized[member.key()] = std::move(member_value);
  }
  return normalized;
}

// Goes back through the public lookup for each branch, so combinators nested inside a branch are
// searched before the next branch is looked at.
std::optional<std::pair<std::string, Json>> entry_in_branches(const Json& schema, std::string_view keyword,
                                                              std::string_view wanted) {
  if (const Json* branches = schema_array_keyword(schema, keyword))
    for (const Json& branch : *branches)
      if (auto entry = schema_property_entry_by_normalized_name(branch, wanted)) return entry;
  return std::nullopt;
}

}  // namespace

// Only text changes its type here. Numbers, booleans and nulls come back as they are, so 5 for a
// string field is left to the validator. Arrays and objects are rebuilt so that text within them
// can be converted.
Json normalize_mcp_value_for_schema(const Json& value, const Json& schema) {
  if (value.is_string()) return normalize_text(value, schema);
  if (value.is_array()) {
    const Json* items = infra::json_member(schema, "items");
    if (!items || !schema_expects_array(schema)) return value;
    Json normalized = Json::array();
    for (const Json& element : value) normalized.push_back(normalize_mcp_value_for_schema(element, *items));
    return normalized;
  }
  if (value.is_object() && schema_expects_object(schema)) return normalize_object(value, schema);
  return value;
}

std::string normalize_schema_fragment(std::string_view text) {
  std::string normalized = infra::ascii_lowercase(infra::trim_whitespace(text));
  for (char& c : normalized)
    if (c == '_' || c == '-') c = ' ';
  return normalized;
}

// Keys are compared in normalised form, so `wanted` must have been through
// normalize_schema_fragment: "user id" finds the property "user_id", while "user_id" as `wanted`
// finds nothing. When two keys normalise alike, the first one met is returned.
std::optional<std::pair<std::string, Json>> schema_property_entry_by_normalized_name(const Json& schema,
                                                                                    std::string_view wanted) {
  if (const Json* properties = infra::json_member(schema, "properties"); properties && properties->is_object())
    for (auto property = properties->begin(); property != properties->end(); ++property)
      if (normalize_schema_fragment(property.key()) == wanted) return std::pair{property.key(), property.value()};
  for (std::string_view keyword : {"allOf", "anyOf", "oneOf"})
    if (auto entry = entry_in_branches(schema, keyword, wanted)) return entry;
  return std::nullopt;
}

void collect_schema_property_schemas(const Json& schema, std::string_view property, std::vector<Json>& schemas) {
  std::vector<const Json*> found;
  collect_property_schema_refs(schema, property, found);
  // Copies, unlike the internal pointers, so the results outlive `schema`.
  for (const Json* entry : found) schemas.push_back(*entry);
}

void collect_additional_property_schemas(const Json& schema, std::vector<Json>& schemas) {
  std::vector<const Json*> found;
  collect_additional_schema_refs(schema, found);
  for (const Json* entry : found) schemas.push_back(*entry);
}

}  // namespace ostrel::mcp
