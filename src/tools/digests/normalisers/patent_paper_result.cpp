/*
 * Reduces patent and paper results to fixed shapes. Both normalisers take the MCP primary payload,
 * or the result itself when there is none, pick the first array found under known paths, and turn
 * each element into a search row or a fetch item. Elements that do not qualify are dropped, and a
 * list with nothing left gives none. The standard search value is built from the normalised
 * search, while the recognition functions reuse the same readers to tell search and fetch results
 * apart. No state is kept between calls.
 */
#include "tools/digests/normalisers/patent_paper_result.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// An element needs text under one of these keys to count as a search row; it is the first of the
// two gates in search_row_of.
constexpr std::array<std::string_view, 9> patent_paper_identity_keys{"patent_number", "paper_id",      "doc_uid",
                                                        "id",            "source_doc_id", "url",
                                                        "patent_id",     "publication_number", "doi"};
// The second gate: one of these must be present as well. "title" is not among them, so an element
// with only an id and a title is refused.
constexpr std::array<std::string_view, 12> content_keys{
    "assignees",      "inventors",    "ipc",        "jurisdiction", "application_date", "publication_date",
    "priority_date",  "legal_status", "datasource", "source",       "text",             "abstract"};
// Every identity key the evidence cards and the search coverage read stays
// with the row, so a row is cited and deduplicated by the id its source gave.
constexpr std::array<std::string_view, 21> patent_paper_keys{
    "id",           "doc_uid",          "source_doc_id", "paper_id",         "patent_number",
    "url",          "score",            "cited_count",   "application_date", "publication_date",
    "granted_date", "priority_date",    "expired_date",  "jurisdiction",     "legal_status",
    "patent_id",    "publication_number", "doi",         "canonical_url",    "link",
    "source_url"};
// Compared with a trimmed, lower-cased line, so entries must be lower case. The match is exact: "#
// Title" fits, "## Title" does not.
constexpr std::array<std::string_view, 6> title_headings{"title",       "# title",       "patent title",
                                                         "# patent title", "paper title", "# paper title"};
// Caps the query text made from a keyword array; a "keywords" string is not cut.
constexpr std::size_t keyword_query_max_words = 6;

// The presence of "query" decides which key is read, not its content: with a blank "query",
// "semantic_query" is not consulted and the rule yields none.
std::optional<std::string> query_rule_text(const Json& source) {
  const char* key = infra::has_key(source, "query") ? "query" : "semantic_query";
  return infra::nonempty_text_member(source, key);
}

// A string is taken whole; an array gives its first non-empty texts joined by spaces. Blank
// elements do not use up the cap, so ["solid", "", "battery"] gives "solid battery".
std::optional<std::string> query_rule_keywords(const Json& source) {
  const auto* keywords = infra::json_member(source, "keywords");
  if (keywords == nullptr) return std::nullopt;
  if (keywords->is_string()) return infra::nonempty_text(keywords);
  if (!keywords->is_array()) return std::nullopt;
  std::vector<std::string> words;
  for (const auto& element : *keywords) {
    if (words.size() == keyword_query_max_words) break;
    if (auto word = infra::nonempty_text(&element)) words.push_back(std::move(*word));
  }
  if (words.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(words, " "));
}

// The rule loop is the outer one, so a query text in the last source wins over keywords in the
// first. Only when both rules fail everywhere does a non-null "filters" yield the placeholder.
std::optional<std::string> search_query(const std::array<const Json*, 3>& sources) {
  for (auto rule : {query_rule_text, query_rule_keywords})
    for (const auto* source : sources)
      if (auto query = rule(*source)) return query;
  for (const auto* source : sources)
    if (const auto* filters = infra::json_member(*source, "filters"); filters && !filters->is_null())
      return "[filters_only]";
  return std::nullopt;
}

// Removes Markdown emphasis around a title: "**Solar Cell**" becomes "Solar Cell". Expects a
// trimmed line, since a space outside the asterisks stops the stripping; a line of asterisks alone
// gives an empty string.
std::string stripped_title_line(std::string_view line) {
  while (!line.empty() && line.front() == '*') line.remove_prefix(1);
  while (!line.empty() && line.back() == '*') line.remove_suffix(1);
  return std::string(infra::trim_whitespace(line));
}

// A title under a "Title" / "# Patent Title" / ... heading of a Markdown text:
// the first non-blank line after the heading, unless it is a heading itself.
std::optional<std::string> title_from_text(std::string_view text) {
  // Views into `text`, so nothing is copied until a title is found.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? end : end - start);
    // A carriage return is dropped only as part of a line ending; on an unterminated last line it
    // stays and is left to the trimming below.
    if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The last line is not tried as a heading because no title could follow it. The bound is written
  // as i + 1 so that it cannot wrap below zero.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto heading = infra::ascii_lowercase(infra::trim_whitespace(lines[i]));
    if (std::ranges::find(title_headings, heading) == title_headings.end()) continue;
    auto next = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end(),
                             [](auto line) { return !infra::is_all_whitespace(line); });
    if (next == lines.end()) continue;
    const auto candidate = infra::trim_whitespace(*next);
    // Two headings in a row mean the first has no title under it; the scan goes on, as a later
    // heading may still have one.
    if (candidate.starts_with('#')) continue;
    if (auto title = stripped_title_line(candidate); !title.empty()) return title;
  }
  return std::nullopt;
}

// Writes the key only when at least one text remains, so a row has either a non-empty list or no
// such key. With `accept_string` a lone string becomes a list of one; otherwise it is ignored.
void put_text_list(Json& row, const Json& element, const char* key, bool accept_string) {
  const auto* value = infra::json_member(element, key);
  if (value == nullptr) return;
  std::vector<std::string> texts;
  if (value->is_array())
    texts = infra::nonempty_texts(value);
  else if (accept_string)
    if (auto text = infra::nonempty_text(value)) texts.push_back(std::move(*text));
  if (!texts.empty()) row[key] = texts;
}

// Turns one list element into a row, or none when it fails either gate.
std::optional<Json> search_row_of(const Json& element, std::size_t position) {
  if (!element.is_object()) return std::nullopt;
  if (!infra::trim_nonempty_from_object_keys(element, patent_paper_identity_keys)) return std::nullopt;
  if (std::ranges::none_of(content_keys, [&](auto key) { return infra::has_key(element, key); })) return std::nullopt;

  // The rank follows the position in the source list, not among the kept rows: if the second of
  // three elements is dropped, the others keep ranks 1 and 3.
  Json row{{"rank", position + 1}};
  // These values keep their JSON type, so a numeric score stays a number; nulls are left out.
  for (auto key : patent_paper_keys)
    if (const auto* value = infra::json_member(element, key); value && !value->is_null())
      row[std::string(key)] = *value;
  if (auto source = infra::trim_nonempty_from_object_keys(element, {"source", "datasource"})) row["source"] = *source;
  // The element's own title wins; the text is searched for a title heading only when there is
  // none.
  auto title = infra::nonempty_text_member(element, "title");
  if (!title)
    if (const std::string* text = infra::text_member(element, "text")) title = title_from_text(*text);
  if (title) row["title"] = *title;
  put_text_list(row, element, "ipc", true);
  put_text_list(row, element, "assignees", false);
  put_text_list(row, element, "inventors", false);
  // One text is stored under all three names, so a reader of any of them finds the same content.
  // "text" is preferred to "abstract", and that to "snippet".
  if (auto text = infra::trim_nonempty_from_object_keys(element, {"text", "abstract", "snippet"})) {
    row["text"] = *text;
    row["abstract"] = *text;
    row["snippet"] = *text;
  }
  return row;
}

// Returns a pointer into `payload`, which must outlive it. The first array wins even when empty,
// so later paths are not tried after an empty one.
const Json* first_array(const Json& payload, std::initializer_list<std::initializer_list<std::string_view>> paths) {
  for (auto path : paths)
    if (const auto* value = infra::json_at_path(payload, path); value && value->is_array()) return value;
  return nullptr;
}

// The unsigned test comes first so that a value beyond the signed 64-bit range is accepted without
// being read as signed. A float such as 3.0 is refused.
bool is_non_negative_integer(const Json* value) {
  return value != nullptr &&
         (value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0));
}

// Accepts an element that carries a fetch outcome ("markdown", "success" or "images") and also
// says what was fetched, through an identifying key or a "source" of patent or paper.
std::optional<DocumentFetchItem> fetch_item_of(const Json& element, const Json& arguments, const Json& payload) {
  if (!element.is_object() || element.empty()) return std::nullopt;
  if (!infra::has_key(element, "markdown") && !infra::has_key(element, "success") && !infra::has_key(element, "images"))
    return std::nullopt;
  const auto source_word = infra::nonempty_text_member(element, "source");
  const bool identified = std::ranges::any_of(std::array{"key", "input_key", "patent_number", "paper_id"},
                                              [&](auto key) { return infra::has_key(element, key); }) ||
                          (source_word && (infra::equals_ignore_ascii_case(*source_word, "patent") ||
                                           infra::equals_ignore_ascii_case(*source_word, "paper")));
  if (!identified) return std::nullopt;

  DocumentFetchItem item;
  // Tried in order; the document numbers serve only when no key or URL is given, and the key stays
  // empty when all are missing.
  item.key = infra::trim_nonempty_from_object_keys(element, {"key", "input_key", "url"})
                 .or_else([&] {
                   return infra::trim_nonempty_from_object_keys(element, {"patent_number", "paper_id"});
                 })
                 .value_or("");
  // The element's own type comes before the one the call asked for, so a mixed batch keeps a type
  // per item.
  item.key_type = infra::trim_nonempty_from_object_keys(element, {"key_type", "input_key_type"}).or_else([&] {
    return infra::nonempty_text_member(arguments, "key_type");
  });
  const auto key_type_is = [&](std::string_view word) {
    return item.key_type && infra::equals_ignore_ascii_case(*item.key_type, word);
  };
  // The key fills in the field its type names: type "pn" with key "US123" sets the patent number
  // to "US123" and leaves a missing URL empty. Relies on `key` and `key_type` being set above.
  item.url = infra::nonempty_text_member(element, "url").value_or(key_type_is("url") ? item.key : "");
  item.patent_number = infra::nonempty_text_member(element, "patent_number");
  if (!item.patent_number && key_type_is("pn")) item.patent_number = item.key;
  // An item that does not state its success counts as failed, which feeds the fallback counts of
  // the fetch.
  item.success = infra::bool_member(element, "success").value_or(false);
  item.compress = infra::bool_member(element, "compress")
                      .or_else([&] { return infra::bool_member(payload, "compress"); })
                      .value_or(false);
  item.source = source_word.value_or("");
  item.message = infra::nonempty_text_member(element, "message").value_or("");
  if (const std::string* markdown = infra::text_member(element, "markdown")) item.markdown = *markdown;
  if (const auto* images = infra::json_member(element, "images"); images && images->is_array())
    item.images.assign(images->begin(), images->end());
  // The whole element is kept beside the fields read from it, so details without a field of their
  // own are not lost.
  item.value = element;
  return item;
}

}  // namespace

// `list` points into `payload`, so both must stay in scope until the rows are built.
std::optional<NormalizedPatentPaperSearchLikeResult> normalize_patent_paper_search_like_result(const Json& arguments,
                                                                                              const Json& result) {
  const auto primary = mcp::view_mcp_primary_payload(result);
  const Json& payload = primary.value_or(result);
  const auto* list = first_array(payload, {{"data", "docs"}, {"docs"}, {"results"}, {"rows"}, {"hits"}});
  if (list == nullptr) return std::nullopt;
  NormalizedPatentPaperSearchLikeResult search;
  for (std::size_t position = 0; position < list->size(); ++position)
    if (auto row = search_row_of((*list)[position], position)) search.rows.push_back(std::move(*row));
  if (search.rows.empty()) return std::nullopt;
  // A count given by the payload wins over the number of kept rows. Without one, ten elements of
  // which eight qualify give 8.
  search.returned_count = search_payload_returned_count(payload).value_or(search.rows.size());
  search.matched_total = search_payload_matched_total(payload);
  // The order sets the precedence within each query rule: what the call asked for comes before
  // what the result echoes.
  search.query = search_query({&arguments, &result, &payload});
  return search;
}

// With null arguments the query can come only from the result or its payload.
std::optional<NormalizedPatentPaperSearchLikeResult> normalize_patent_paper_search_like_result(const Json& result) {
  return normalize_patent_paper_search_like_result(Json(), result);
}

// An unknown query is written as an empty string, but an unknown total is left out instead of
// being shown as zero.
Json build_standard_patent_paper_search_result_value(const NormalizedPatentPaperSearchLikeResult& search) {
  Json value{{"query", search.query.value_or("")},
             {"returned_count", search.returned_count},
             {"results", search.rows}};
  if (search.matched_total) value["matched_total"] = *search.matched_total;
  return value;
}

bool looks_like_standard_patent_paper_search_result(const Json& value) {
  const auto* results = infra::json_member(value, "results");
  if (results == nullptr || !results->is_array()) return false;
  if (!is_non_negative_integer(infra::json_member(value, "returned_count")) &&
      !is_non_negative_integer(infra::json_member(value, "matched_total")))
    return false;
  // A search with no hits is still a standard result as long as it has a count; the normaliser
  // would give none for it.
  if (results->empty()) return true;
  return std::ranges::any_of(*results, [](const Json& row) {
    return std::ranges::any_of(std::array{"source", "patent_number", "paper_id", "title"},
                               [&](auto key) { return infra::has_key(row, key); });
  });
}

// The standard check must come first: it returns a standard result unchanged, including one with
// empty "results", which normalising would turn into none.
std::optional<Json> resolve_standardized_search_result(const Json& arguments, const Json& result) {
  if (looks_like_standard_patent_paper_search_result(result)) return result;
  if (auto search = normalize_patent_paper_search_like_result(arguments, result))
    return build_standard_patent_paper_search_result_value(*search);
  return std::nullopt;
}

std::optional<NormalizedPatentPaperFetchLikeResult> normalize_patent_paper_fetch_like_result(const Json& arguments,
                                                                                            const Json& result) {
  const auto primary = mcp::view_mcp_primary_payload(result);
  const Json& payload = primary.value_or(result);
  const auto* list = first_array(payload, {{"results"}, {"items"}});
  if (list == nullptr) return std::nullopt;
  NormalizedPatentPaperFetchLikeResult fetch;
  for (const auto& element : *list)
    if (auto item = fetch_item_of(element, arguments, payload)) fetch.items.push_back(std::move(*item));
  if (fetch.items.empty()) return std::nullopt;

  // The call's type comes first. Otherwise the first item that has a type decides for the whole
  // batch, though other items may differ.
  fetch.key_type = infra::nonempty_text_member(arguments, "key_type");
  if (!fetch.key_type) {
    auto typed = std::ranges::find_if(fetch.items, [](const auto& item) { return item.key_type.has_value(); });
    if (typed != fetch.items.end()) fetch.key_type = typed->key_type;
  }
  // An array in the arguments is used even when it is empty; the payload's "keys" are read only
  // when the arguments have no such array.
  if (const auto* keys = infra::json_member(arguments, "keys"); keys && keys->is_array())
    fetch.keys = infra::nonempty_texts(keys);
  else
    fetch.keys = infra::nonempty_texts(infra::json_member(payload, "keys"));
  const auto succeeded =
      static_cast<std::uint64_t>(std::ranges::count_if(fetch.items, [](const auto& item) { return item.success; }));
  // Each count falls back on its own: three items with two successes and no reported counts give
  // 3, 2 and 1. Reported counts are taken as they are and need not add up.
  fetch.total = infra::count_member(payload, "total").value_or(fetch.items.size());
  fetch.success_count = infra::count_member(payload, "success_count").value_or(succeeded);
  fetch.failed_count = infra::count_member(payload, "failed_count").value_or(fetch.items.size() - succeeded);
  return fetch;
}

// Tries the full fetch reading first, then a looser test for results whose rows no longer pass it:
// non-empty "results" with a batch count beside them, or a row holding one of the saved keys.
bool is_patent_paper_fetch_result(const Json& result) {
  if (normalize_patent_paper_fetch_like_result(Json(), result)) return true;
  const auto* rows = infra::json_member(result, "results");
  if (rows == nullptr || !rows->is_array() || rows->empty()) return false;
  if (std::ranges::any_of(std::array{"total", "success_count", "failed_count"},
                          [&](auto key) { return is_non_negative_integer(infra::json_member(result, key)); }))
    return true;
  constexpr std::array<std::string_view, 9> saved_keys{
      "session_file_path", "file_path", "saved_to", "markdown", "image_urls", "image_refs", "first_image_url",
      "first_image_ref", "source_identity"};
  return std::ranges::any_of(*rows, [&](const Json& row) {
    return std::ranges::any_of(saved_keys, [&](auto key) { return infra::has_key(row, key); });
  });
}

}  // namespace ostrel::tools
