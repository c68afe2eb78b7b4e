/*
 * Turns the differently shaped JSON of search services into one row format by trying fixed lists
 * of alternative key names. The main path checks the tool name, unwraps the MCP payload, finds the
 * hit list, takes the query and normalises each element, dropping those that are not usable hits.
 * Counts are looked up separately in the payload through ordered key paths, so they can differ
 * from the number of rows kept. The only lasting state is the two path tables, each built on first
 * use.
 */
#include "tools/digests/normalisers/web_search_result.hpp"

#include <array>

#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using Path = std::vector<std::string_view>;

// The order is the precedence in source_list: a payload with arrays under both "results" and
// "items" is read from "results".
constexpr std::array<std::string_view, 5> list_keys{"results", "items", "hits", "articles", "organic_results"};
constexpr std::array<std::string_view, 3> title_keys{"title", "name", "headline"};
constexpr std::array<std::string_view, 3> link_keys{"url", "link", "href"};
constexpr std::array<std::string_view, 6> excerpt_keys{"snippet", "content", "description",
                                                       "summary", "text",    "text_preview"};
constexpr std::array<std::string_view, 4> site_keys{"site_name", "source", "domain", "display_url"};
constexpr std::array<std::string_view, 5> date_keys{"published_date", "published_at", "date", "time", "timestamp"};
constexpr std::array<std::string_view, 4> reference_name_keys{"name", "title", "source", "site_name"};
constexpr std::array<std::string_view, 8> reference_excerpt_keys{"excerpt", "snippet", "quote",   "content",
                                                                 "description", "summary", "text", "text_preview"};
constexpr std::array<std::string_view, 4> query_keys{"query", "q", "question", "search"};

// Order decides which count wins: top-level names, then the same names under "data", then the
// paging objects, then the paging objects inside "data". With {"count": 10, "data":
// {"returned_count": 3}} the answer is 10. The paths hold views of string literals, which live as
// long as the program.
std::vector<Path> make_count_paths() {
  std::vector<Path> paths;
  constexpr std::array<std::string_view, 5> top{"returned_count", "returned", "returned_items", "count",
                                                "total_found"};
  for (auto key : top) paths.push_back({key});
  for (auto key : top) paths.push_back({"data", key});
  for (auto parent : {"page_meta", "meta", "pagination"})
    for (auto key : {"returned_count", "returned", "count"}) paths.push_back({parent, key});
  for (auto parent : {"page_meta", "meta", "pagination"})
    for (auto key : {"returned_count", "count"}) paths.push_back({"data", parent, key});
  return paths;
}

std::vector<Path> make_total_paths() {
  constexpr std::array<std::string_view, 9> names{"matched_total", "matched_count", "total_available",
                                                  "total_results", "total_hits",    "total_found",
                                                  "total_items",   "total_count",   "total"};
  const std::vector<Path> parents{{}, {"data"}, {"page_meta"}, {"meta"}, {"pagination"},
                                  {"data", "page_meta"}, {"data", "meta"}, {"data", "pagination"}};
  std::vector<Path> paths;
  // All nine names are tried under one parent before the next parent, which makes 72 paths. An
  // outer "total" of 50 therefore wins over a "matched_total" of 40 inside "data".
  for (const auto& parent : parents)
    for (auto name : names) {
      Path path = parent;
      path.push_back(name);
      paths.push_back(std::move(path));
    }
  return paths;
}

// A value that is present but not readable as a count does not stop the search; the next path is
// tried.
std::optional<std::uint64_t> first_count_at(const Json& payload, const std::vector<Path>& paths) {
  for (const auto& path : paths)
    if (const auto* value = infra::json_at_path(payload, path))
      if (auto count = infra::parse_u64_like(*value)) return count;
  return std::nullopt;
}

std::optional<std::string> cut_excerpt(std::optional<std::string> text) {
  if (text) text = infra::truncate_chars(*text, web_search_excerpt_max_chars);
  return text;
}

// The payload itself is searched before its "data" member, and a listed key that holds something
// other than an array is passed over. An empty array is still a match and ends the search. The
// returned pointer refers into the payload, which must outlive it.
const Json* source_list(const Json& payload) {
  if (payload.is_array()) return &payload;
  for (const auto* parent : {&payload, infra::json_member(payload, "data")})
    if (parent)
      for (auto key : list_keys)
        if (const auto* list = infra::json_member(*parent, key); list && list->is_array()) return list;
  return nullptr;
}

// The first present query key of a source decides; a source without a usable
// value yields none.
std::optional<std::string> query_of(const Json& source) {
  for (auto key : query_keys)
    if (const auto* value = infra::json_member(source, key)) return infra::nonempty_text(value);
  return std::nullopt;
}

std::vector<WebSearchReference> references_of(const Json& element) {
  std::vector<WebSearchReference> references;
  const auto* list = infra::json_member(element, "references");
  if (list == nullptr || !list->is_array()) return references;
  for (const auto& item : *list) {
    auto url = infra::trim_nonempty_from_object_keys(item, link_keys);
    // A reference without a link is dropped, so an element whose references all lack one is
    // treated as having none.
    if (!url) continue;
    references.push_back({infra::trim_nonempty_from_object_keys(item, reference_name_keys), std::move(*url),
                          cut_excerpt(infra::trim_nonempty_from_object_keys(item, reference_excerpt_keys))});
  }
  return references;
}

}  // namespace

Json web_search_reference_to_json(const WebSearchReference& reference) {
  Json value{{"name", reference.name ? Json(*reference.name) : Json(nullptr)}, {"url", reference.url}};
  if (reference.excerpt) value["excerpt"] = *reference.excerpt;
  return value;
}

std::optional<std::uint64_t> search_payload_returned_count(const Json& payload) {
  // The table is built once, on the first call; the language makes that initialisation
  // thread-safe.
  static const auto paths = make_count_paths();
  return first_count_at(payload, paths);
}

std::optional<std::uint64_t> search_payload_matched_total(const Json& payload) {
  static const auto paths = make_total_paths();
  return first_count_at(payload, paths);
}

std::optional<NormalizedWebSearchRow> normalize_web_search_row(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto title = infra::trim_nonempty_from_object_keys(element, title_keys);
  auto url = infra::trim_nonempty_from_object_keys(element, link_keys);
  auto snippet = cut_excerpt(infra::trim_nonempty_from_object_keys(element, excerpt_keys));
  auto references = references_of(element);
  // An excerpt in a reference can stand in for a missing title and snippet: a hit holding just one
  // reference with a link and a quote is kept, while a hit with a link alone is not.
  const bool has_reference_excerpt =
      std::ranges::any_of(references, [](const auto& reference) { return reference.excerpt.has_value(); });
  if (!url && references.empty()) return std::nullopt;
  if (!title && !snippet && !has_reference_excerpt) return std::nullopt;

  Json value = Json::object();
  if (title) value["title"] = *title;
  if (url) value["url"] = *url;
  if (snippet) value["snippet"] = *snippet;
  if (auto site = infra::trim_nonempty_from_object_keys(element, site_keys)) value["site_name"] = *site;
  if (auto date = infra::trim_nonempty_from_object_keys(element, date_keys)) value["published_at"] = *date;
  // Copied only when they are JSON numbers; a score given as the text "0.9" is left out.
  for (auto key : {"score", "rank"})
    if (const auto* number = infra::json_member(element, key); number && number->is_number()) value[key] = *number;
  if (!references.empty()) {
    // The JSON copies are made here because the return below moves the references, link and
    // snippet out of their locals.
    Json serialised = Json::array();
    for (const auto& reference : references) serialised.push_back(web_search_reference_to_json(reference));
    value["references"] = std::move(serialised);
  }
  return NormalizedWebSearchRow{std::move(references), std::move(url), std::move(snippet), std::move(value)};
}

std::optional<NormalizedWebSearchLikeResult> normalize_web_search_like_result(std::string_view tool_name,
                                                                              const Json& arguments,
                                                                              const Json& result) {
  if (!mcp::looks_like_mcp_tool_alias(tool_name)) return std::nullopt;
  // payload and list are plain pointers obtained through primary, so it has to stay in scope until
  // their last use.
  const auto primary = mcp::view_mcp_primary_payload(result);
  const Json* payload = primary.get();
  if (!payload) return std::nullopt;
  const auto* list = source_list(*payload);
  if (list == nullptr) return std::nullopt;

  NormalizedWebSearchLikeResult normalized;
  // The call's arguments come first, then the whole result, then the unwrapped payload. The
  // assignment inside the condition keeps the first query found and leaves it empty when no source
  // has one.
  for (const auto* source : {&arguments, &result, payload})
    if ((normalized.query = query_of(*source))) break;
  for (const auto& element : *list)
    if (auto row = normalize_web_search_row(element)) normalized.rows.push_back(std::move(*row));

  if (normalized.rows.empty()) {
    // Without usable rows the result still counts as a search only if the list was truly empty, a
    // query is known and the payload is an array or has a list key itself. {"results": []} with a
    // query gives a result of zero rows; a list of unusable elements gives none, as does an empty
    // list found only under "data".
    const bool own_list =
        payload->is_array() || std::ranges::any_of(list_keys, [&](auto key) { return infra::has_key(*payload, key); });
    if (!list->empty() || !normalized.query || !own_list) return std::nullopt;
  }
  // A reported count wins. Without one, a bare array counts all its elements, while an object
  // counts the rows kept: five hits with three usable give 5 in the first case and 3 in the
  // second.
  normalized.returned_count = search_payload_returned_count(*payload).value_or(
      payload->is_array() ? payload->size() : normalized.rows.size());
  normalized.matched_total = search_payload_matched_total(*payload);
  return normalized;
}

}  // namespace ostrel::tools
