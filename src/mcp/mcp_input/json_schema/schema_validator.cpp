// Validation of a value against the schema subset: combinators, const and
// enum, null, then the checks of the value's own type, each issue at its path.
#include "mcp/mcp_input/json_schema/schema_validator.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/core.h>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/schema/tool_schema_normalization.hpp"
#include "mcp/mcp_input/json_schema/schema_keywords.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Signed and unsigned integers share one label, so messages do not show how the number is stored.
std::string_view kind_label(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "null";
  }
}

// A count keyword (minItems, maxLength, ...) holding a non-negative integer.
std::optional<std::uint64_t> count_keyword(const Json& schema, std::string_view keyword) {
  // 3 is taken; -1, 3.0 and "3" count as no bound at all. The sign is checked before the cast,
  // since a negative number would otherwise wrap to a huge count.
  const Json* bound = infra::json_member(schema, keyword);
  if (!bound) return std::nullopt;
  if (bound->is_number_unsigned()) return bound->get<std::uint64_t>();
  if (bound->is_number_integer() && bound->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(bound->get<std::int64_t>());
  return std::nullopt;
}

// The shortest plain decimal that reads back to the same float: 5, 0.25, 1000.
std::string plain_decimal(double number) {
  // Fixed notation of the largest and smallest doubles runs to somewhat over 300 characters, so
  // the buffer holds any finite value.
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
  return error == std::errc{} ? std::string(text, end) : fmt::format("{}", number);
}

bool contains_equal(const Json& list, const Json& value) {
  for (const Json& entry : list)
    if (llm::schema_values_equal(entry, value)) return true;
  return false;
}

// Pushes a segment for the life of one descent.
class PathSegment {
 public:
  // Holds a reference to the caller's path and pops in the destructor, so the path is restored on
  // every way out of the scope. Copying is deleted because a second destructor would pop a segment
  // it never pushed.
  PathSegment(SchemaPath& path, std::string segment) : path_(path) { path_.push_back(std::move(segment)); }
  ~PathSegment() { path_.pop_back(); }
  PathSegment(const PathSegment&) = delete;
  PathSegment& operator=(const PathSegment&) = delete;

 private:
  SchemaPath& path_;
};

// A null passes unless the schema constrains the value, does not declare
// null and allows no null through enum or const.
void check_null(const Json& schema, const SchemaPath& path, std::vector<SchemaValidationIssue>& issues) {
  // {"minLength":1} lets null through because none of these keywords is present,
  // {"type":"integer"} refuses it, and {"type":["integer","null"]} accepts it as declared.
  const bool constrained = infra::json_member(schema, "type") || infra::json_member(schema, "enum") ||
                           infra::json_member(schema, "const") || schema_expects_object(schema) ||
                           schema_expects_array(schema);
  if (!constrained || schema_declares(schema, "null")) return;
  // A listed null is enough even when `type` leaves it out: {"type":"string","enum":["a",null]}
  // accepts null.
  const Json* allowed = schema_array_keyword(schema, "enum");
  const Json* constant = infra::json_member(schema, "const");
  if ((allowed && contains_equal(*allowed, Json(nullptr))) || (constant && constant->is_null())) return;
  push_schema_issue(issues, path, "null is not allowed");
}

void check_object(const Json& schema, const Json& value, SchemaPath& path, std::vector<SchemaValidationIssue>& issues) {
  // The count checks do not stop the walk, so one object can give a count issue, missing fields
  // and issues of its members together.
  if (auto least = count_keyword(schema, "minProperties"); least && value.size() < *least)
    push_schema_issue(issues, path, fmt::format("must contain at least {} field(s)", *least));
  if (auto most = count_keyword(schema, "maxProperties"); most && value.size() > *most)
    push_schema_issue(issues, path, fmt::format("must contain at most {} field(s)", *most));
  for (const std::string& name : schema_required_fields(schema)) {
    if (value.contains(name)) continue;
    // The issue points at the absent member, such as "/name", rather than at the object that lacks
    // it.
    PathSegment segment(path, name);
    push_schema_issue(issues, path, "is required");
  }
  const Json* properties = infra::json_member(schema, "properties");
  const Json* additional = infra::json_member(schema, "additionalProperties");
  for (auto member = value.begin(); member != value.end(); ++member) {
    PathSegment segment(path, member.key());
    // Exactly one rule applies to a member: its own property schema, else the
    // `additionalProperties` schema, else refusal when that keyword is false. Only `properties` of
    // this same schema is looked at, so a member declared just in an allOf branch still counts as
    // additional here. With the keyword absent or true, an unknown member passes unchecked.
    if (const Json* property = properties ? infra::json_member(*properties, member.key()) : nullptr) {
      validate_value_against_schema(*property, member.value(), path, issues);
    } else if (additional && additional->is_object()) {
      validate_value_against_schema(*additional, member.value(), path, issues);
    } else if (additional && additional->is_boolean() && !additional->get<bool>()) {
      push_schema_issue(issues, path, "is not allowed by the MCP tool schema");
    }
  }
}

void check_array(const Json& schema, const Json& value, SchemaPath& path, std::vector<SchemaValidationIssue>& issues) {
  if (auto least = count_keyword(schema, "minItems"); least && value.size() < *least)
    push_schema_issue(issues, path, fmt::format("must contain at least {} item(s)", *least));
  if (auto most = count_keyword(schema, "maxItems"); most && value.size() > *most)
    push_schema_issue(issues, path, fmt::format("must contain at most {} item(s)", *most));
  const Json* items = infra::json_member(schema, "items");
  if (!items) return;
  for (std::size_t index = 0; index < value.size(); ++index) {
    // Indexes become decimal segments, so the second element of `tags` is reported at "/tags/1".
    PathSegment segment(path, std::to_string(index));
    validate_value_against_schema(*items, value[index], path, issues);
  }
}

void check_string_length(const Json& schema, const Json& value, const SchemaPath& path,
                         std::vector<SchemaValidationIssue>& issues) {
  // Lengths count UTF-8 characters, not bytes: "é" takes two bytes but fails a minLength of 2.
  const std::size_t length = infra::utf8_char_count(value.get_ref<const std::string&>());
  if (auto least = count_keyword(schema, "minLength"); least && length < *least)
    push_schema_issue(issues, path, fmt::format("must be at least {} characters", *least));
  if (auto most = count_keyword(schema, "maxLength"); most && length > *most)
    push_schema_issue(issues, path, fmt::format("must be at most {} characters", *most));
}

// The type a mismatch is reported against: the first the schema expects in
// the order object, array, boolean, integer, number, string.
std::optional<std::string_view> first_expected_type(const Json& schema) {
  // Object and array are judged by shape as well as by type, the scalars by declared type alone.
  // Integer stands before number, so a schema declaring both reports "expected integer".
  if (schema_expects_object(schema)) return "object";
  if (schema_expects_array(schema)) return "array";
  for (std::string_view type_name : {"boolean", "integer", "number", "string"})
    if (schema_declares(schema, type_name)) return type_name;
  return std::nullopt;
}

// A value is checked as the declared type it is, so a schema declaring
// several types (a type list, or branches of anyOf) accepts each of them; a
// value of none of them is reported against the first expected type.
void check_typed(const Json& schema, const Json& value, SchemaPath& path, std::vector<SchemaValidationIssue>& issues) {
  if (value.is_object() && schema_expects_object(schema)) return check_object(schema, value, path, issues);
  if (value.is_array() && schema_expects_array(schema)) return check_array(schema, value, path, issues);
  if (value.is_boolean() && schema_declares(schema, "boolean")) return;
  if (value.is_number()) {
    // Wholeness is judged by value, not by storage, so 5.0 is accepted for an integer schema and
    // 2.5 is not.
    const double number = value.get<double>();
    const bool whole = std::trunc(number) == number;
    // "number" is asked first because it takes whole and fractional values alike. The types are
    // matched by name, so a schema of type "number" does not itself declare "integer".
    if (schema_declares(schema, "number") || (whole && schema_declares(schema, "integer")))
      return validate_number_bounds(schema, path, issues, number);
    // Reached only by a fractional number where integer is declared and number is not; it gets
    // this message instead of "expected integer, got number".
    if (schema_declares(schema, "integer")) return push_schema_issue(issues, path, "must be an integer");
  }
  if (value.is_string() && schema_declares(schema, "string")) return check_string_length(schema, value, path, issues);
  // A schema that expects none of the types yields no issue here, so the value passes this step.
  if (auto expected = first_expected_type(schema))
    push_schema_issue(issues, path, fmt::format("expected {}, got {}", *expected, kind_label(value)));
}

}  // namespace

void validate_value_against_schema(const Json& schema, const Json& value, SchemaPath& path,
                                   std::vector<SchemaValidationIssue>& issues) {
  // Branch issues go straight into the caller's list and the checks go on, so a value can collect
  // issues from several branches and from the schema's own keywords. The failures of the steps
  // below return at once instead.
  if (const Json* branches = schema_array_keyword(schema, "allOf"))
    for (const Json& branch : *branches) validate_value_against_schema(branch, value, path, issues);

  if (const Json* branches = schema_array_keyword(schema, "anyOf")) {
    bool matched = false;
    // Branches are tried in isolation and their issues thrown away, since a failed alternative is
    // no error while another matches. The first match ends the search.
    for (const Json& branch : *branches)
      if ((matched = value_matches_schema(branch, value))) break;
    if (!matched) return push_schema_issue(issues, path, "does not match any allowed schema branch");
  }
  if (const Json* branches = schema_array_keyword(schema, "oneOf")) {
    std::size_t matches = 0;
    // Every branch must be tried, as a second match is also a failure: 5 against one integer and
    // one number branch matches 2 and is reported.
    for (const Json& branch : *branches) matches += value_matches_schema(branch, value) ? 1 : 0;
    if (matches != 1)
      return push_schema_issue(issues, path, fmt::format("must match exactly one schema branch, matched {}", matches));
  }
  if (const Json* constant = infra::json_member(schema, "const");
      constant && !llm::schema_values_equal(*constant, value))
    return push_schema_issue(issues, path, fmt::format("must equal {}", infra::json_dump(*constant)));
  if (const Json* allowed = schema_array_keyword(schema, "enum"); allowed && !contains_equal(*allowed, value))
    return push_schema_issue(issues, path, "must be one of the allowed enum values");

  // Null is handled apart because check_typed has no case for it and would report a mismatch even
  // where null is declared.
  if (value.is_null()) return check_null(schema, path, issues);
  check_typed(schema, value, path, issues);
}

// Uses its own issue list rather than the caller's. A full caller's list drops new issues, so a
// failing branch could not be told from a matching one there. The empty path does no harm, as the
// collected issues are discarded.
bool value_matches_schema(const Json& schema, const Json& value) {
  SchemaPath path;
  std::vector<SchemaValidationIssue> issues;
  validate_value_against_schema(schema, value, path, issues);
  return issues.empty();
}

std::string schema_path(const SchemaPath& path) {
  if (path.empty()) return "/";
  std::string rendered;
  for (const std::string& segment : path) {
    rendered += '/';
    // Each character is escaped once, so the "~" of a fresh "~1" is not escaped again: the
    // segments "a/b" and "x~y" give "/a~1b/x~0y".
    for (char c : segment) {
      if (c == '~') {
        rendered += "~0";
      } else if (c == '/') {
        rendered += "~1";
      } else {
        rendered += c;
      }
    }
  }
  return rendered;
}

void push_schema_issue(std::vector<SchemaValidationIssue>& issues, const SchemaPath& path, std::string_view reason) {
  // The limit counts everything already in the list, including issues from before this validation.
  // Reaching it does not stop the walk; further issues are just not stored.
  if (issues.size() >= max_schema_issues) return;
  // The path is rendered to text now, because the caller's segments are popped once the descent
  // returns.
  issues.push_back({schema_path(path), std::string(reason)});
}

void validate_number_bounds(const Json& schema, const SchemaPath& path, std::vector<SchemaValidationIssue>& issues,
                            double number) {
  struct Bound {
    std::string_view keyword;
    bool (*violated)(double value, double bound);
    std::string_view reason;
  };
  // Lambdas without captures convert to plain function pointers, which lets the table be
  // constexpr. Each row is checked on its own, so 1 against minimum 3 and exclusiveMinimum 5 gives
  // two issues.
  static constexpr Bound bounds[]{
      {"minimum", [](double v, double b) { return v < b; }, "must be >= {}"},
      {"maximum", [](double v, double b) { return v > b; }, "must be <= {}"},
      {"exclusiveMinimum", [](double v, double b) { return v <= b; }, "must be > {}"},
      {"exclusiveMaximum", [](double v, double b) { return v >= b; }, "must be < {}"},
  };
  for (const Bound& bound : bounds) {
    const Json* limit = infra::json_member(schema, bound.keyword);
    // The older boolean form of `exclusiveMinimum` and `exclusiveMaximum` is not a number and is
    // skipped.
    if (!limit || !limit->is_number()) continue;
    const double limit_value = limit->get<double>();
    // The reason is picked at run time, so fmt::runtime is needed to pass it as a format string. A
    // minimum stored as 3.0 reads "must be >= 3".
    if (bound.violated(number, limit_value))
      push_schema_issue(issues, path, fmt::format(fmt::runtime(bound.reason), plain_decimal(limit_value)));
  }
}

}  // namespace ostrel::mcp
