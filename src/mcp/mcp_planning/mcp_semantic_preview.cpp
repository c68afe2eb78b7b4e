/*
 * Builds the compact preview of a JSON payload by lifting known keys into a fresh object and
 * shrinking each value on the way. The build function first copies the scalar keys, then fills in
 * totals and counts that are still absent from a ranked list of paths, then adds parameters,
 * tools, categories and a few result containers. Later steps look at what earlier ones wrote, so
 * their order matters. Two mutually dependent compactors do the shrinking: one is bounded by a
 * depth, the other flattens nothing but arrays and hands objects to the first. A payload that
 * yields no known key is compacted whole instead.
 */
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using KeyPath = std::vector<std::string_view>;

constexpr std::size_t preview_string_chars = 260;
constexpr std::size_t compact_list_items = 8;
constexpr std::size_t compact_object_entries = 8;
constexpr std::size_t preview_name_limit = 8;
constexpr std::size_t parameter_field_limit = 8;
constexpr std::size_t parameter_enum_limit = 6;
constexpr std::size_t category_limit = 8;
constexpr std::size_t container_limit = 4;
constexpr unsigned container_depth = 3;
constexpr unsigned fallback_depth = 2;

constexpr std::array<std::string_view, 28> preview_scalar_keys{
    "status",      "url",          "pattern",       "query",         "field",        "search_mode", "mode",
    "detail_level", "has_more",    "next_offset",   "limit",         "offset",       "total",       "total_categories",
    "total_tools", "total_matches", "matched_count", "matched_total", "returned_count", "count",      "name",
    "title",       "category",     "type",          "description",   "summary",      "tool_name",   "original_name"};

// Order is precedence here, since only the first four containers found are taken: with "data",
// "results", "rows", "items" and "hits" all holding arrays, "hits" is left out.
constexpr std::array<std::string_view, 9> preview_container_keys{
    "data", "page_meta", "results", "rows", "items", "hits", "mechanisms", "molecules", "activities"};

// Every one of these keys that is present is kept, even past the entry limit; they also use up
// that limit for the remaining keys.
constexpr std::array<std::string_view, 19> compact_priority_keys{
    "status",      "url",           "name",        "title", "category",    "type",          "description",
    "summary",     "tool_name",     "tool_names",  "original_name", "has_more", "next_offset", "total",
    "total_tools", "total_matches", "matched_count", "matched_total", "count"};

constexpr std::array<std::string_view, 8> candidate_tool_keys{
    "name", "title", "tool_name", "original_name", "category", "type", "description", "summary"};

// Puts the same prefix before each key: {"data"} with {"total", "count"} gives data.total, then
// data.count. The paths hold views, not copies, so the keys must outlive them; the callers here
// pass string literals and keep the paths in statics.
std::vector<KeyPath> prefixed_paths(std::initializer_list<std::string_view> prefix,
                                    std::initializer_list<std::string_view> keys) {
  std::vector<KeyPath> paths;
  for (auto key : keys) {
    KeyPath path(prefix);
    path.push_back(key);
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<KeyPath> joined_paths(std::initializer_list<std::vector<KeyPath>> groups) {
  std::vector<KeyPath> paths;
  for (const auto& group : groups) paths.insert(paths.end(), group.begin(), group.end());
  return paths;
}

// The order of the paths decides which total wins. Every key of one place is tried before the next
// place: top level, "data", "page_meta", "meta", then data.page_meta. So {"total": 50, "data":
// {"matched_total": 7}} gives 50. The list is built once, on first use.
const std::vector<KeyPath>& matched_total_paths() {
  static const std::vector<KeyPath> paths = [] {
    const std::initializer_list<std::string_view> wide{"matched_total", "matched_count", "total_hits",
                                                       "total_available", "total_results", "total_found",
                                                       "total_count", "total"};
    const std::initializer_list<std::string_view> narrow{"matched_total", "matched_count", "total_hits", "total_count",
                                                         "total"};
    return joined_paths({prefixed_paths({}, wide), prefixed_paths({"data"}, wide), prefixed_paths({"page_meta"}, narrow),
                         prefixed_paths({"meta"}, narrow), prefixed_paths({"data", "page_meta"}, narrow)});
  }();
  return paths;
}

const std::vector<KeyPath>& returned_count_paths() {
  static const std::vector<KeyPath> paths = [] {
    const std::initializer_list<std::string_view> wide{"returned_count", "returned", "returned_items", "count"};
    const std::initializer_list<std::string_view> narrow{"returned_count", "count"};
    return joined_paths({prefixed_paths({}, wide), prefixed_paths({"data"}, wide), prefixed_paths({"page_meta"}, narrow),
                         prefixed_paths({"meta"}, narrow), prefixed_paths({"data", "page_meta"}, narrow)});
  }();
  return paths;
}

// Trimming comes before cutting, so surrounding blanks do not use up the character limit.
Json shortened(const std::string& text) {
  return infra::truncate_chars(infra::trim_whitespace(text), preview_string_chars);
}

// The value must already be known to be a string: get_ref does not convert and throws on another
// type.
std::string_view trimmed_view(const Json& value) { return infra::trim_whitespace(value.get_ref<const std::string&>()); }

// The first 8 non-blank strings of an array, trimmed and whole.
std::vector<Json> nonblank_names(const Json& array) {
  std::vector<Json> names;
  for (const auto& item : array) {
    // The limit counts names kept, not elements seen, so blanks and non-strings take no slot.
    if (names.size() == preview_name_limit) break;
    if (!item.is_string()) continue;
    auto text = trimmed_view(item);
    if (!text.empty()) names.emplace_back(std::string(text));
  }
  return names;
}

Json parameter_field(const std::string& name, const Json& schema, const std::vector<Json>& required) {
  Json field = Json::object();
  field["name"] = name;
  if (schema.is_object()) {
    if (const auto* type = infra::text_member(schema, "type")) field["type"] = *type;
    if (const auto* description = infra::text_member(schema, "description");
        description != nullptr && !infra::is_all_whitespace(*description))
      field["description"] = shortened(*description);
    if (const Json* fallback = infra::json_member(schema, "default")) field["default"] = compact_semantic_scalar(*fallback);
    if (const Json* options = infra::json_member(schema, "enum"); options != nullptr && options->is_array()) {
      Json values = Json::array();
      for (const auto& option : *options) {
        if (values.size() == parameter_enum_limit) break;
        values.push_back(compact_semantic_scalar(option));
      }
      field["enum"] = std::move(values);
    }
  }
  // The flag is written only when true; a field whose name is not in the list passed in has no
  // "required" key at all.
  if (std::ranges::find(required, Json(name)) != required.end()) field["required"] = true;
  return field;
}

// A "properties" member that is not an object does not end the search; the nested schema under
// "parameter" is then tried. Null means that neither place holds an object.
const Json* schema_properties(const Json& input) {
  if (const Json* properties = infra::json_member(input, "properties"); properties != nullptr && properties->is_object())
    return properties;
  if (const Json* properties = infra::json_at_path(input, {"parameter", "properties"});
      properties != nullptr && properties->is_object())
    return properties;
  return nullptr;
}

// Reads the tool entries already reduced by extract_candidate_tools_from_object. Entries that are
// plain strings give no name here, so {"tools": ["a"], "tool_names": ["b"]} yields "b".
std::vector<Json> candidate_names(const Json& input, const std::optional<std::vector<Json>>& tools) {
  std::vector<Json> names;
  for (const auto& entry : tools.value_or(std::vector<Json>{})) {
    if (!entry.is_object()) continue;
    for (auto key : {"name", "title", "tool_name"}) {
      auto found = entry.find(key);
      if (found == entry.end()) continue;
      if (found->is_string()) names.push_back(*found);
      // The first key present settles the entry, even when its value is not a string: {"name": 5,
      // "title": "x"} adds nothing.
      break;
    }
  }
  if (names.empty())
    if (const Json* tool_names = infra::json_member(input, "tool_names"); tool_names != nullptr && tool_names->is_array())
      names = nonblank_names(*tool_names);
  return names;
}

std::optional<Json> category_counts(const Json& categories) {
  std::vector<std::pair<std::string, std::uint64_t>> counted;
  for (const auto& [key, value] : categories.items())
    if (auto count = infra::whole_number(&value)) counted.emplace_back(key, *count);
  if (counted.empty()) return std::nullopt;
  // Largest count first, ties by name, so that the cut below drops the smallest: {"a": 3, "b": 3,
  // "c": 9} is listed as c, a, b.
  std::ranges::stable_sort(counted, [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  Json list = Json::array();
  for (const auto& [name, count] : counted) {
    if (list.size() == category_limit) break;
    list.push_back(Json{{"count", count}, {"name", name}});
  }
  return list;
}

}  // namespace

Json compact_semantic_value(const Json& value, unsigned depth) {
  if (value.is_string()) return shortened(value.get_ref<const std::string&>());
  if (!value.is_array() && !value.is_object()) return value;
  // The depth check comes after the scalar cases, so scalars survive at depth 0 and only
  // containers turn into a count. For example {"a": [1, 2], "b": 5} at depth 1 becomes {"a":
  // {"count": 2, "type": "array"}, "b": 5}.
  if (depth == 0) return Json{{"count", value.size()}, {"type", value.is_array() ? "array" : "object"}};
  if (value.is_array()) {
    Json list = Json::array();
    for (const auto& item : value) {
      if (list.size() == compact_list_items) break;
      list.push_back(compact_semantic_value(item, depth - 1));
    }
    return list;
  }
  Json object = Json::object();
  for (auto key : compact_priority_keys)
    if (auto found = value.find(key); found != value.end())
      object[std::string(key)] = compact_semantic_value(*found, depth - 1);
  for (const auto& [key, member] : value.items()) {
    if (std::ranges::find(compact_priority_keys, key) != compact_priority_keys.end()) continue;
    // The comparison is "at least" because the well-known keys may already have passed the limit.
    // With 3 of them present, 5 others fit; with 10, none do.
    if (object.size() >= compact_object_entries) break;
    object[key] = compact_semantic_value(member, depth - 1);
  }
  return object;
}

// Arrays recurse without a depth, so their nesting is kept at full height; only an object inside
// them stops the descent, as it is compacted at depth 1. Thus [[{"a": [1]}]] becomes [[{"a":
// {"count": 1, "type": "array"}}]].
Json compact_semantic_scalar(const Json& value) {
  if (value.is_string()) return shortened(value.get_ref<const std::string&>());
  if (value.is_object()) return compact_semantic_value(value, 1);
  if (!value.is_array()) return value;
  Json list = Json::array();
  for (const auto& item : value) {
    if (list.size() == compact_list_items) break;
    list.push_back(compact_semantic_scalar(item));
  }
  return list;
}

// A path whose value is not a count is passed over rather than ending the search: with the matched
// total paths, {"total": "many", "data": {"total": "12"}} gives 12.
std::optional<std::uint64_t> first_u64_paths(const Json& value, std::span<const std::vector<std::string_view>> paths) {
  for (const auto& path : paths) {
    if (const Json* found = infra::json_at_path(value, path))
      if (auto count = infra::parse_u64_like(*found)) return count;
  }
  return std::nullopt;
}

std::optional<std::vector<Json>> extract_required_params(const Json& object) {
  const Json* source = infra::json_member(object, "required");
  if (source == nullptr) source = infra::json_member(object, "required_params");
  if (source == nullptr && infra::has_key(object, "parameter"))
    source = infra::json_at_path(object, {"parameter", "required"});
  if (source == nullptr || !source->is_array()) return std::nullopt;
  auto names = nonblank_names(*source);
  // No names counts as no list, so the preview never carries an empty "required_params".
  if (names.empty()) return std::nullopt;
  return names;
}

std::optional<std::vector<Json>> extract_candidate_tools_from_object(const Json& object) {
  const Json* tools = infra::json_member(object, "tools");
  if (tools == nullptr || !tools->is_array()) return std::nullopt;
  std::vector<Json> entries;
  std::size_t examined = 0;
  for (const auto& element : *tools) {
    // This limit counts elements examined, not entries kept: a valid tool in ninth place is not
    // reached even when the first eight are blank.
    if (examined++ == compact_list_items) break;
    if (element.is_object()) {
      Json entry = Json::object();
      for (auto key : candidate_tool_keys)
        if (auto found = element.find(key); found != element.end())
          entry[std::string(key)] = compact_semantic_scalar(*found);
      if (!entry.empty()) entries.push_back(std::move(entry));
    } else if (element.is_string()) {
      if (auto text = trimmed_view(element); !text.empty()) entries.emplace_back(std::string(text));
    }
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

Json build_mcp_semantic_preview(const Json& input) {
  if (!input.is_object()) return compact_semantic_value(input, fallback_depth);
  Json preview = Json::object();
  for (auto key : preview_scalar_keys)
    if (auto found = input.find(key); found != input.end()) preview[std::string(key)] = compact_semantic_scalar(*found);
  // A "matched_total" copied above stays as it was, whatever its type; the paths are searched only
  // when it is absent. So {"total": 40} previews as both "total" 40 and "matched_total" 40.
  if (!preview.contains("matched_total"))
    if (auto total = first_u64_paths(input, matched_total_paths())) preview["matched_total"] = *total;
  if (!preview.contains("returned_count"))
    if (auto count = first_u64_paths(input, returned_count_paths())) preview["returned_count"] = *count;

  const auto required = extract_required_params(input);
  if (required) preview["required_params"] = *required;
  if (const Json* properties = schema_properties(input)) {
    Json fields = Json::array();
    for (const auto& [name, schema] : properties->items()) {
      if (fields.size() == parameter_field_limit) break;
      fields.push_back(parameter_field(name, schema, required.value_or(std::vector<Json>{})));
    }
    if (!fields.empty()) preview["parameter_fields"] = std::move(fields);
  }

  const auto tools = extract_candidate_tools_from_object(input);
  // The names are listed even when "tools" gave nothing, because candidate_names falls back to
  // "tool_names".
  if (auto names = candidate_names(input, tools); !names.empty()) preview["candidate_tool_names"] = std::move(names);
  if (tools) preview["candidate_tools"] = *tools;

  if (auto categories = input.find("categories"); categories != input.end()) {
    if (categories->is_object()) {
      // An object in which no member is a whole number leaves "categories" out of the preview,
      // though its size is still reported below.
      if (auto counted = category_counts(*categories)) preview["categories"] = std::move(*counted);
    } else {
      preview["categories"] = compact_semantic_scalar(*categories);
    }
    // The total is the size of the input, not of the shortened list: 12 categories show 8 entries
    // and a total of 12. A total sent by the payload itself was copied earlier and wins.
    if (!preview.contains("total_categories") && (categories->is_object() || categories->is_array()))
      preview["total_categories"] = categories->size();
  }

  std::size_t containers = 0;
  for (auto key : preview_container_keys) {
    if (containers == container_limit) break;
    if (preview.contains(key)) continue;
    auto found = input.find(key);
    // Absent keys and scalars do not use one of the container slots.
    if (found == input.end() || !(found->is_array() || found->is_object())) continue;
    // Depth 3 reaches the members of the rows in a list: in "results": [{"a": {"b": [1]}}], the
    // list, the row and "a" are opened, and "b" becomes {"count": 1, "type": "array"}.
    preview[std::string(key)] = compact_semantic_value(*found, container_depth);
    ++containers;
  }
  // An empty preview means no known key gave anything. An input such as {"foo": {"bar": [1, 2]}}
  // then keeps "foo" and shows "bar" as {"count": 2, "type": "array"}.
  if (!preview.empty()) return preview;
  return compact_semantic_value(input, fallback_depth);
}

}  // namespace ostrel::mcp
