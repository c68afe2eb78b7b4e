/*
 * Reads counts, image lists and row lists from result JSON whose key names vary. Each reader tries
 * its keys in a fixed order and skips blank texts, and the sample over several rows is built from
 * the reader for one row.
 */
#include "tools/digests/normalisers/result_rows.hpp"

#include "infra/text/json_members.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Blank or non-text elements do not count towards the limit; anything but an array gives an empty
// list.
std::vector<std::string> limited_texts(const Json* array, std::size_t limit) {
  std::vector<std::string> texts;
  if (array == nullptr || !array->is_array()) return texts;
  for (const auto& element : *array) {
    if (texts.size() >= limit) break;
    if (auto text = infra::nonempty_text(&element)) texts.push_back(std::move(*text));
  }
  return texts;
}

std::vector<std::string> single_text(const Json& row, std::string_view key) {
  if (auto text = infra::nonempty_text_member(row, key)) return {std::move(*text)};
  return {};
}

}  // namespace

std::optional<std::uint64_t> first_u64(const Json& object) {
  for (auto key : {"matched", "matched_count", "line_count", "count"})
    if (auto count = infra::count_member(object, key)) return count;
  return std::nullopt;
}

std::vector<std::string> row_image_refs(const Json& row, std::size_t limit) {
  // Needed because a zero limit leaves the list empty, which would otherwise bring in the single
  // fallback reference.
  if (limit == 0) return {};
  auto refs = limited_texts(infra::json_member(row, "image_refs"), limit);
  return refs.empty() ? single_text(row, "first_image_ref") : refs;
}

std::vector<std::string> row_image_urls(const Json& row, std::size_t limit) {
  if (limit == 0) return {};
  auto urls = limited_texts(infra::json_member(row, "image_urls"), limit);
  if (!urls.empty()) return urls;
  if (const auto* images = infra::json_member(row, "images"); images && images->is_array())
    for (const auto& image : *images) {
      if (urls.size() >= limit) break;
      const auto* url = infra::json_member(image, "image_url");
      // "url" is read only when "image_url" is absent; a blank "image_url" skips the image.
      if (url == nullptr) url = infra::json_member(image, "url");
      if (auto text = infra::nonempty_text(url)) urls.push_back(std::move(*text));
    }
  return urls.empty() ? single_text(row, "first_image_url") : urls;
}

// Returns copies. An empty "rows" array still wins over a filled "results".
std::vector<Json> result_rows_for_preview(const Json& value) {
  for (const auto* rows :
       {infra::json_member(value, "rows"), infra::json_member(value, "results"), infra::json_member(value, "hits"),
        infra::json_member(value, "docs"), infra::json_at_path(value, {"data", "docs"})})
    if (rows && rows->is_array()) return std::vector<Json>(rows->begin(), rows->end());
  return {};
}

infra::Json row_image_refs_sample(const std::vector<infra::Json>& rows, std::size_t limit) {
  infra::Json refs = infra::Json::array();
  for (const auto& row : rows)
    for (auto& ref : row_image_refs(row, limit)) {
      // Each row may offer up to `limit` references, so the total is checked here: with limit 3
      // and two per row, the second row adds one.
      if (refs.size() >= limit) return refs;
      refs.push_back(std::move(ref));
    }
  return refs;
}

}  // namespace ostrel::tools
