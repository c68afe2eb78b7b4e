// Strict coercion of argument values into their declared types.
#include "mcp/mcp_input/json_schema/schema_coercion.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_input/json_schema/schema_keywords.hpp"
#include "mcp/mcp_input/json_schema/schema_text_scalars.hpp"
#include "mcp/mcp_input/json_schema/schema_validator.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using Coerced = std::expected<Json, std::string>;

// Converts to Coerced, so callers can return it directly; field "limit" with "integer" reads
// "Field 'limit' expects integer".
std::unexpected<std::string> field_expects(std::string_view field, std::string_view what) {
  return std::unexpected(fmt::format("Field '{}' expects {}", field, what));
}

// The kind of a value that should have been an argument object.
std::string_view argument_kind(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  // Callers have already ruled out an object, so an array is all that is left.
  return "array";
}

// Booleans, numbers and text no conversion took: kept when the schema
// declares their type (any of several) or none of the scalar types, else an
// error for the first declared one. A boolean or number never becomes text.
Coerced coerce_scalar(std::string_view field, const Json& value, const Json& schema) {
  // An integer has to fit a signed 64-bit value. 9223372036854775808 is one too large, so it fails
  // for "integer" but is kept for "number".
  const bool signed_integer =
      value.is_number_integer() && (!value.is_number_unsigned() || value.get<std::uint64_t>() <= INT64_MAX);
  if (value.is_boolean() && schema_declares(schema, "boolean")) return value;
  if (signed_integer && schema_declares(schema, "integer")) return value;
  if (value.is_number() && schema_declares(schema, "number")) return value;
  // This order, not the schema's, decides which type the error names: true given for string or
  // integer reports "integer".
  for (std::string_view type_name : {"boolean", "integer", "number", "string"})
    if (schema_declares(schema, type_name)) return field_expects(field, type_name);
  return value;
}

bool is_tool_name_field(std::string_view field) { return field == "tool_names" || field == "tool_name"; }

// The text read as one JSON value, when that reading is the result; none when
// the reading is dropped and the text goes on to the scalar conversions.
std::optional<Coerced> coerce_json_text(std::string_view field, std::string_view trimmed, const Json& schema) {
  // Only strings, arrays and objects are used from this reading. Text such as 5 or true falls
  // through, so a string field keeps it as text.
  std::optional<Json> parsed = infra::json_parse_within(trimmed).value;
  if (!parsed) return std::nullopt;
  if (parsed->is_string()) {
    // A JSON-quoted text: its content, unless a string field was given it.
    const std::string_view inner = infra::trim_whitespace(parsed->get_ref<const std::string&>());
    // Text that was JSON-encoded twice is opened up when its content starts like a declared
    // container, even if a string is allowed too.
    const bool container = !inner.empty() && ((schema_declares(schema, "object") && inner.front() == '{') ||
                                              (schema_declares(schema, "array") && inner.front() == '['));
    // Each round removes one layer of quoting, so the recursion ends.
    if (container || !schema_declares(schema, "string")) return coerce_value_for_schema(field, *parsed, schema);
    return std::nullopt;
  }
  if (parsed->is_array()) {
    // Only the tool name fields unpack a list written as text: ["search"] becomes search, and two
    // names are an error. Another string field keeps such text as it is.
    if (is_tool_name_field(field) && schema_declares(schema, "string")) {
      if (parsed->size() != 1)
        return std::unexpected(
            fmt::format("Field '{}' expects a single string value, but received {} items", field, parsed->size()));
      return coerce_value_for_schema(field, parsed->front(), Json{{"type", "string"}});
    }
    if (schema_declares(schema, "array")) return Coerced(std::move(*parsed));
    return std::nullopt;
  }
  if (parsed->is_object() && schema_declares(schema, "object")) return Coerced(std::move(*parsed));
  return std::nullopt;
}

Coerced coerce_text(std::string_view field, const Json& value, const Json& schema) {
  const std::string_view trimmed = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (trimmed.empty()) return coerce_scalar(field, value, schema);
  if (auto from_json = coerce_json_text(field, trimmed, schema)) return std::move(*from_json);

  // The narrower types are tried first and string last, since string accepts whatever is left. "5"
  // therefore becomes the number 5 for a schema that allows string and integer, in whichever order
  // it lists them.
  if (schema_declares(schema, "boolean"))
    if (auto flag = schema_text_as_boolean(trimmed)) return Json(*flag);
  if (schema_declares(schema, "integer"))
    if (auto integer = schema_text_as_integer(trimmed)) return Json(*integer);
  if (schema_declares(schema, "number"))
    if (auto number = schema_text_as_number(trimmed))
      return std::isfinite(*number) ? Coerced(Json(*number)) : field_expects(field, "number");
  if (schema_declares(schema, "string")) return Json(std::string(trimmed));
  // From here on a string is not allowed, so text that gave no container or scalar cannot be kept
  // for a schema that wants an object or array. The label lists all the accepted types, not just
  // the container.
  const std::string label = expected_type_label(schema);
  if (schema_declares(schema, "object"))
    return field_expects(field, fmt::format("{} and could not parse JSON object from string input", label));
  if (schema_declares(schema, "array"))
    return field_expects(field, fmt::format("{} and could not parse JSON array from string input", label));
  return coerce_scalar(field, value, schema);
}

}  // namespace

Coerced coerce_value_for_schema(std::string_view field, const Json& value, const Json& schema) {
  if (value.is_array()) {
    // The array is kept whole; its items are not checked against the schema.
    if (schema_declares(schema, "array")) return value;
    // A single value wrapped in an array (as often as it is wrapped).
    if (value.size() == 1) return coerce_value_for_schema(field, value.front(), schema);
    return std::unexpected(fmt::format("Field '{}' expects a single {} value, but received {} items", field,
                                       expected_type_label(schema), value.size()));
  }
  // As with arrays, the members inside are not checked.
  if (value.is_object()) return schema_declares(schema, "object") ? Coerced(value) : field_expects(field, expected_type_label(schema));
  // Null passes whatever type is declared, so callers that need a real value must test for it
  // themselves, as missing_required_argument_names does.
  if (value.is_null()) return value;
  if (value.is_string()) return coerce_text(field, value, schema);
  return coerce_scalar(field, value, schema);
}

Coerced coerce_object_against_schema(const Json& arguments, const Json& schema, std::string_view label) {
  if (!arguments.is_object())
    return std::unexpected(
        fmt::format("{} expects object arguments, but received {}", label, argument_kind(arguments)));
  const Json* properties = infra::json_member(schema, "properties");
  Json coerced = Json::object();
  for (auto member = arguments.begin(); member != arguments.end(); ++member) {
    const Json* property = properties ? infra::json_member(*properties, member.key()) : nullptr;
    // Members the schema does not mention are kept, not refused.
    if (!property) {
      coerced[member.key()] = member.value();
      continue;
    }
    auto value = coerce_value_for_schema(member.key(), member.value(), *property);
    // The first member that fails ends the check, so missing fields are reported only when all
    // present ones converted.
    if (!value) return std::unexpected(std::move(value.error()));
    coerced[member.key()] = std::move(*value);
  }
  std::vector<std::string> missing;
  // Only presence counts here: a required field that is null is not missing. All absent names are
  // gathered into one message.
  for (const std::string& name : schema_required_fields(schema))
    if (!coerced.contains(name)) missing.push_back(name);
  if (!missing.empty())
    return std::unexpected(fmt::format("{} is missing required fields: {}", label, fmt::join(missing, ", ")));
  return coerced;
}

std::string expected_type_label(const Json& schema) {
  std::vector<std::string> labels;
  collect_expected_type_labels(schema, labels);
  // A schema without type names still needs words for the error text.
  if (labels.empty()) return "schema-compatible value";
  return fmt::format("{}", fmt::join(labels, "|"));
}

void collect_expected_type_labels(const Json& schema, std::vector<std::string>& labels) {
  auto add = [&](const Json& name) {
    if (!name.is_string()) return;
    const std::string_view trimmed = infra::trim_whitespace(name.get_ref<const std::string&>());
    // The list is shared through the recursion, so a type is named once however many branches
    // repeat it.
    if (!trimmed.empty() && std::find(labels.begin(), labels.end(), trimmed) == labels.end())
      labels.emplace_back(trimmed);
  };
  if (const Json* type = infra::json_member(schema, "type")) {
    if (type->is_array()) {
      for (const Json& name : *type) add(name);
    } else {
      add(*type);
    }
  }
  // Comes after the schema's own type, which therefore leads the label. Type ["string", "null"]
  // with an anyOf of string and integer gives "string|null|integer".
  for (std::string_view keyword : {"anyOf", "oneOf", "allOf"})
    if (const Json* branches = schema_array_keyword(schema, keyword))
      for (const Json& branch : *branches) collect_expected_type_labels(branch, labels);
}

}  // namespace ostrel::mcp
