#pragma once
// A web-search-like MCP result reduced to one fixed shape: the query, the
// usable hits (title, link, excerpt, site, date, score, rank, references) and
// the counts the service reports. A result that does not look like a web
// search gives none, so callers can try their other readings. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

inline constexpr std::size_t web_search_excerpt_max_chars = 600;

struct WebSearchReference {
  std::optional<std::string> name;
  std::string url;  // trimmed, never empty
  std::optional<std::string> excerpt;  // trimmed, cut to 600 characters
};

struct NormalizedWebSearchRow {
  std::vector<WebSearchReference> references;
  std::optional<std::string> url;
  std::optional<std::string> snippet;
  // "title", "url", "snippet", "site_name", "published_at", "score", "rank",
  // "references": each only when it has a value.
  infra::Json value;
};

struct NormalizedWebSearchLikeResult {
  std::optional<std::uint64_t> matched_total;
  std::vector<NormalizedWebSearchRow> rows;
  std::optional<std::string> query;
  std::uint64_t returned_count = 0;
};

// {"name": text or null, "url": text, "excerpt": text (left out when absent)}.
infra::Json web_search_reference_to_json(const WebSearchReference& reference);

// One hit of a search result list, read as a row; none when the element is
// not an object, has neither a link nor references, or has no title, snippet
// or reference excerpt.
std::optional<NormalizedWebSearchRow> normalize_web_search_row(const infra::Json& element);

// `arguments` is the call's input (null when there is none). Only results of
// MCP tool aliases are read.
std::optional<NormalizedWebSearchLikeResult> normalize_web_search_like_result(std::string_view tool_name,
                                                                              const infra::Json& arguments,
                                                                              const infra::Json& result);

// The number of hits a search payload reports under its fixed count paths
// ("returned_count", "data"."count", "meta"."returned", ...), first readable one wins.
std::optional<std::uint64_t> search_payload_returned_count(const infra::Json& payload);
// The total a search payload reports under its fixed total paths ("total",
// "total_results", "meta"."total_hits", ...), first readable one wins.
std::optional<std::uint64_t> search_payload_matched_total(const infra::Json& payload);

}  // namespace ostrel::tools
