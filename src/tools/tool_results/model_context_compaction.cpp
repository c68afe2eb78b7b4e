/*
 * Shrinks a JSON value by copying the part that fits its depth, leaving the input untouched.
 * `compact_value_for_model_context` and `first_items` call each other, passing a depth that falls
 * by one per level and stays at 0 once there.
 */
#include "tools/tool_results/model_context_compaction.hpp"

#include <algorithm>
#include <array>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::size_t kTextChars = 220;
constexpr std::size_t kWideItems = 6;
constexpr std::size_t kNarrowItems = 3;
constexpr std::size_t kNarrowMembers = 6;

// Sample lists cut shorter in the wide mode (only when they hold an array).
std::size_t short_list_items(std::string_view key) {
  static constexpr std::array<std::string_view, 5> four{"top_urls", "doc_identities", "image_refs_sample",
                                                        "top_patent_numbers", "path_handles_sample"};
  if (key == "preview_rows") return 6;
  // 0 means the key has no limit of its own.
  return std::ranges::find(four, key) != four.end() ? 4 : 0;
}

Json first_items(const Json& array, std::size_t keep, std::size_t depth) {
  Json kept = Json::array();
  const std::size_t n = std::min(keep, array.size());
  for (std::size_t i = 0; i < n; ++i) kept.push_back(compact_value_for_model_context(array[i], depth));
  return kept;
}

}  // namespace

std::string truncate_for_model_context(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  // truncate_chars(n) gives n characters plus "...", so 217 + 3 = 220 in all.
  if (infra::utf8_char_count(trimmed) <= kTextChars) return std::string(trimmed);
  return infra::truncate_chars(trimmed, kTextChars - 3);
}

Json compact_value_for_model_context(const Json& value, std::size_t depth) {
  if (value.is_string()) return truncate_for_model_context(value.get_ref<const std::string&>());
  const std::size_t lower = depth > 0 ? depth - 1 : 0;
  if (value.is_array()) return first_items(value, depth > 0 ? kWideItems : kNarrowItems, lower);
  // Numbers, booleans and null pass unchanged at every depth.
  if (!value.is_object()) return value;

  Json kept = Json::object();
  std::size_t members = 0;
  for (const auto& [key, member] : value.items()) {  // ascending key order
    if (depth == 0 && members++ == kNarrowMembers) break;
    // A listed array is cut at this object's depth, other arrays one level lower. From depth 1,
    // `preview_rows` therefore keeps 6 items and `top_urls` 4, while an unlisted array is
    // compacted at depth 0 and keeps 3.
    const std::size_t short_list = depth > 0 && member.is_array() ? short_list_items(key) : 0;
    kept[key] = short_list > 0 ? first_items(member, short_list, lower) : compact_value_for_model_context(member, lower);
  }
  return kept;
}

}  // namespace ostrel::tools
