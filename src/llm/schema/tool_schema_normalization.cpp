/*
 * Rewrites a tool's input schema so that no oneOf, anyOf or allOf remains at its top level.
 * normalize_tool_schema_for_openai_compatible picks the schemas that need this, and
 * build_provider_compatible_tool_object_schema folds the root and its members into one object
 * schema. Properties defined more than once go through merge_schema_variants, which relies on
 * schema_values_equal to avoid listing the same variant twice.
 */
#include "llm/schema/tool_schema_normalization.hpp"

#include <optional>

namespace ostrel::llm {
namespace {

using infra::Json;

Json empty_object_schema() { return Json{{"type", "object"}, {"properties", Json::object()}, {"required", Json::array()}}; }

bool has_top_level_combinator(const Json& schema) {
  return schema.contains("oneOf") || schema.contains("anyOf") || schema.contains("allOf");
}

// A member without a "type" still counts when it has a keyword that describes objects.
bool is_object_like(const Json& member) {
  if (!member.is_object()) return false;
  auto type = member.find("type");
  return (type != member.end() && *type == "object") || member.contains("properties") || member.contains("required") ||
         member.contains("additionalProperties");
}

enum class NumberKind { unsigned_integer, negative_integer, floating_point };

// A non-negative integer may be stored as signed or unsigned depending on how it was made; both
// give the same kind here.
NumberKind number_kind(const Json& number) {
  if (number.is_number_float()) return NumberKind::floating_point;
  if (number.is_number_unsigned()) return NumberKind::unsigned_integer;
  return number.get<Json::number_integer_t>() < 0 ? NumberKind::negative_integer : NumberKind::unsigned_integer;
}

std::set<std::string> intersect(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> both;
  for (const auto& name : a)
    if (b.contains(name)) both.insert(name);
  return both;
}

}  // namespace

bool schema_values_equal(const Json& a, const Json& b) {
  // The library's own comparison finds 1 and 1.0 equal; the kind check keeps them apart. Numbers
  // come before the type test, since signed and unsigned 5 have different types but must match.
  if (a.is_number() && b.is_number()) return number_kind(a) == number_kind(b) && a == b;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!schema_values_equal(a[i], b[i])) return false;
    return true;
  }
  // Members are compared by recursion, not with ==, so the number rule also holds at depth. Equal
  // sizes plus every key of `a` found in `b` rule out extra keys in `b`.
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !schema_values_equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::set<std::string> schema_required_fields_as_set(const Json& schema) {
  std::set<std::string> required;
  if (!schema.is_object()) return required;
  auto list = schema.find("required");
  if (list == schema.end() || !list->is_array()) return required;
  // Entries that are not strings are skipped, and the set drops duplicates.
  for (const Json& entry : *list)
    if (entry.is_string()) required.insert(entry.get<std::string>());
  return required;
}

Json merge_schema_variants(const Json& first, const Json& second) {
  if (schema_values_equal(first, second)) return first;
  Json variants = Json::array();
  auto add = [&](const Json& variant) {
    for (const Json& present : variants)
      if (schema_values_equal(present, variant)) return;
    variants.push_back(variant);
  };
  // An existing anyOf is opened up instead of nested. Merging a string schema with an integer one
  // gives anyOf of the two; merging the string schema in again leaves those two.
  for (const Json* value : {&first, &second}) {
    auto any_of = value->is_object() ? value->find("anyOf") : value->end();
    if (value->is_object() && any_of != value->end() && any_of->is_array()) {
      for (const Json& element : *any_of) add(element);
    } else {
      add(*value);
    }
  }
  return Json{{"anyOf", std::move(variants)}};
}

// Expects an object, as its caller ensures.
Json build_provider_compatible_tool_object_schema(const Json& schema) {
  const bool alternatives = schema.contains("oneOf") || schema.contains("anyOf");
  Json merged_properties = Json::object();
  bool seen = false;
  bool all_forbid_extra = true;
  std::set<std::string> union_required = schema_required_fields_as_set(schema);
  // Unset until the first schema is absorbed, which differs from an empty set: intersecting with
  // an empty set would leave nothing.
  std::optional<std::set<std::string>> intersection_required;

  auto absorb = [&](const Json& member) {
    if (!is_object_like(member)) return;
    seen = true;
    if (auto properties = member.find("properties"); properties != member.end() && properties->is_object()) {
      for (auto it = properties->begin(); it != properties->end(); ++it) {
        auto present = merged_properties.find(it.key());
        if (present == merged_properties.end()) merged_properties[it.key()] = *it;
        else *present = merge_schema_variants(*present, *it);
      }
    }
    std::set<std::string> required = schema_required_fields_as_set(member);
    // Without alternatives, all required names add up. For a root holding only a oneOf whose
    // members require a, b and b, c, the intersection is b, and the result requires just b.
    if (!alternatives) union_required.insert(required.begin(), required.end());
    else if (!intersection_required) intersection_required = std::move(required);
    else intersection_required = intersect(*intersection_required, required);
    auto extra = member.find("additionalProperties");
    // Only a literal false forbids extra fields; a missing keyword or a schema there allows them.
    if (extra == member.end() || *extra != false) all_forbid_extra = false;
  };

  absorb(schema);
  for (const char* keyword : {"oneOf", "anyOf", "allOf"}) {
    auto members = schema.find(keyword);
    if (members == schema.end() || !members->is_array()) continue;
    for (const Json& member : *members)
      if (member.is_object()) absorb(member);
  }
  // Nothing described an object, as with an anyOf of a string and a number, so a schema without
  // parameters takes its place.
  if (!seen) return empty_object_schema();

  // Starting from a copy keeps the root's other keywords, such as its description.
  Json result = schema;
  result.erase("oneOf");
  result.erase("anyOf");
  result.erase("allOf");
  result["type"] = "object";
  result["properties"] = std::move(merged_properties);
  if (intersection_required) union_required.insert(intersection_required->begin(), intersection_required->end());
  Json required = Json::array();
  for (const auto& name : union_required) required.push_back(name);
  result["required"] = std::move(required);
  // A root that has the keyword keeps its own value through the copy. Otherwise extra fields are
  // forbidden only when every absorbed schema forbade them.
  if (!schema.contains("additionalProperties")) {
    if (all_forbid_extra) result["additionalProperties"] = false;
  }
  return result;
}

Json normalize_tool_schema_for_openai_compatible(const Json& schema) {
  if (!schema.is_object()) return empty_object_schema();
  if (schema.empty()) return schema;
  // Only top-level combinators matter here; those inside properties are passed on unchanged.
  if (!has_top_level_combinator(schema)) return schema;
  return build_provider_compatible_tool_object_schema(schema);
}

}  // namespace ostrel::llm
