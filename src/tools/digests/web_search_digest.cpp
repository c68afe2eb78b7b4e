#include "tools/digests/web_search_digest.hpp"

#include <algorithm>
#include <vector>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/normalisers/result_rows.hpp"
#include "tools/digests/path_handle_digest.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t top_urls_kept = 6;

// The usable web hits among the rows, the first `kept` of them.
std::vector<NormalizedWebSearchRow> preview_web_rows(const std::vector<infra::Json>& rows, std::size_t kept) {
  std::vector<NormalizedWebSearchRow> preview;
  for (const auto& element : rows) {
    if (preview.size() >= kept) break;
    if (auto row = normalize_web_search_row(element)) preview.push_back(std::move(*row));
  }
  return preview;
}

}  // namespace

infra::Json build_web_search_digest(const std::optional<std::string>& query, std::string_view type,
                                    const infra::Json& result, std::span<const NormalizedWebSearchRow> rows,
                                    std::uint64_t returned_count, std::optional<std::uint64_t> total_available) {
  infra::Json top_urls = infra::Json::array();
  infra::Json preview_rows = infra::Json::array();
  for (const auto& row : rows) {
    preview_rows.push_back(row.value);
    if (top_urls.size() >= top_urls_kept || !row.url) continue;
    if (auto url = infra::trim_whitespace(*row.url); !url.empty()) top_urls.push_back(url);
  }
  infra::Json digest{{"query", query.value_or("")},
                     {"type", std::string(type)},
                     {"returned_count", returned_count},
                     {"top_urls", std::move(top_urls)},
                     {"preview_rows", std::move(preview_rows)}};
  if (total_available) digest["total_available"] = *total_available;
  insert_path_handle_digest(digest, result);
  return digest;
}

infra::Json build_search_call_digest(const infra::Json& input, const infra::Json& result) {
  auto rows = result_rows_for_preview(result);
  auto preview = preview_web_rows(rows, web_search_preview_rows);
  std::optional<std::string> query;
  if (const auto* value = infra::json_member(input, "query"); value != nullptr && value->is_string())
    query = value->get<std::string>();
  std::string type = "web";
  if (const auto* value = infra::json_member(input, "type"); value != nullptr && value->is_string())
    type = value->get<std::string>();
  auto returned = search_payload_returned_count(result);
  if (!returned) returned = result.is_array() ? result.size() : rows.size();
  return build_web_search_digest(query, type, result, preview, *returned, search_payload_matched_total(result));
}

infra::Json build_web_search_like_digest(const NormalizedWebSearchLikeResult& search, const infra::Json& result) {
  auto kept = std::min(search.rows.size(), web_search_preview_rows);
  return build_web_search_digest(search.query, "web", result, std::span(search.rows).first(kept),
                                 search.returned_count, search.matched_total);
}

}  // namespace ostrel::tools
