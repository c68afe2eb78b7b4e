#pragma once
// Lineage lists: ordered references without repeats (exact comparison) that
// say where an artifact came from. A reference is a trimmed text that is
// neither empty nor "null" / "none" in any case; a bounded list drops every
// reference once it is full. Values give references as a comma-separated
// string or an array of strings; other JSON types give none.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

using LineageLimit = std::optional<std::size_t>;

// The most references a list the model declares holds, and the most
// characters of its `lineage_confidence`, wherever they are kept.
inline constexpr std::size_t lineage_ref_limit = 12;
inline constexpr std::size_t lineage_confidence_max_chars = 120;

// The confidence cut to lineage_confidence_max_chars whole characters.
std::string cut_lineage_confidence(std::string_view confidence);

void push_unique_lineage_ref(std::vector<std::string>& list, std::string_view text, LineageLimit limit = std::nullopt);

// The references of the values in order; null entries are skipped.
std::vector<std::string> collect_lineage_refs(std::span<const infra::Json* const> values,
                                              LineageLimit limit = std::nullopt);
std::vector<std::string> collect_lineage_refs(std::span<const infra::OrderedJson* const> values,
                                              LineageLimit limit = std::nullopt);

// The references of each key's value of an object, keys in the given order.
std::vector<std::string> collect_lineage_refs_from_value_object(const infra::Json* value,
                                                                std::span<const std::string_view> keys,
                                                                LineageLimit limit = std::nullopt);

// The object's current references under `key` (string or array), then `refs`,
// written back as an array; an empty `refs` changes nothing.
void merge_lineage_array_field(infra::Json& object, std::string_view key, std::span<const std::string> refs,
                               LineageLimit limit = std::nullopt);

}  // namespace ostrel::tools
