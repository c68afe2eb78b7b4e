/*
 * Builds and merges lineage lists, with one function deciding for all of them what counts as a
 * reference. Strings and arrays from JSON values are broken into candidates, and each candidate
 * goes through push_unique_lineage_ref, which trims, filters, removes repeats and applies the
 * limit. One list is carried through a whole call, so repeats and the limit count across its
 * values, not per value.
 */
#include "tools/tool_lineage.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using infra::OrderedJson;

template <class AnyJson>
void push_value_refs(std::vector<std::string>& list, const AnyJson& value, LineageLimit limit) {
  // Commas split only a string value: "a, b,,a" gives a and b, while the array element "a,b" stays
  // one reference.
  if (value.is_string()) {
    std::string_view text = value.template get_ref<const std::string&>();
    for (std::size_t start = 0;;) {
      const auto comma = text.find(',', start);
      push_unique_lineage_ref(list, text.substr(start, comma == std::string_view::npos ? comma : comma - start), limit);
      if (comma == std::string_view::npos) break;
      // After a trailing comma start equals the text length; substr then gives an empty piece,
      // which is dropped.
      start = comma + 1;
    }
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (element.is_string()) push_unique_lineage_ref(list, element.template get_ref<const std::string&>(), limit);
  }
}

template <class AnyJson>
std::vector<std::string> collect_from(std::span<const AnyJson* const> values, LineageLimit limit) {
  std::vector<std::string> list;
  for (const auto* value : values)
    if (value) push_value_refs(list, *value, limit);
  return list;
}

}  // namespace

void push_unique_lineage_ref(std::vector<std::string>& list, std::string_view text, LineageLimit limit) {
  const auto ref = infra::trim_whitespace(text);
  if (ref.empty() || infra::equals_ignore_ascii_case(ref, "null") || infra::equals_ignore_ascii_case(ref, "none"))
    return;
  if (std::ranges::find(list, ref) != list.end()) return;
  if (limit && list.size() >= *limit) return;
  list.emplace_back(ref);
}

std::vector<std::string> collect_lineage_refs(std::span<const Json* const> values, LineageLimit limit) {
  return collect_from(values, limit);
}

std::vector<std::string> collect_lineage_refs(std::span<const OrderedJson* const> values, LineageLimit limit) {
  return collect_from(values, limit);
}

std::vector<std::string> collect_lineage_refs_from_value_object(const Json* value,
                                                                std::span<const std::string_view> keys,
                                                                LineageLimit limit) {
  std::vector<std::string> list;
  if (value == nullptr || !value->is_object()) return list;
  for (auto key : keys)
    if (auto found = value->find(key); found != value->end()) push_value_refs(list, *found, limit);
  return list;
}

std::string cut_lineage_confidence(std::string_view confidence) {
  return std::string(infra::utf8_prefix(confidence, lineage_confidence_max_chars));
}

void merge_lineage_array_field(Json& object, std::string_view key, std::span<const std::string> refs,
                               LineageLimit limit) {
  if (refs.empty() || !object.is_object()) return;
  std::vector<std::string> merged;
  // Existing references go in first and so win the places under a limit: with limit 2, [a, b]
  // merged with [c] stays [a, b], and a longer existing list is cut.
  if (auto existing = object.find(key); existing != object.end()) push_value_refs(merged, *existing, limit);
  for (const auto& ref : refs) push_unique_lineage_ref(merged, ref, limit);
  // A value of another JSON type gives no references and is replaced here, but only when merged
  // holds something.
  if (!merged.empty()) object[std::string(key)] = merged;
}

}  // namespace ostrel::tools
