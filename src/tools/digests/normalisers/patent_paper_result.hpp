#pragma once
// Patent and paper searches and document fetches, of any server's shape,
// reduced to fixed shapes: a search to its query, rows and counts (and from
// them the standard search value {"query", "matched_total", "returned_count",
// "results"}), a fetch to its fetched documents. Built-in and MCP results are
// read alike: the primary payload when the result has one, else the result.
// Results that do not fit give none. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/document_fetch_types.hpp"
#include "infra/text/json.hpp"

namespace ostrel::tools {

struct NormalizedPatentPaperSearchLikeResult {
  std::optional<std::uint64_t> matched_total;
  std::vector<infra::Json> rows;  // row objects in source order
  std::optional<std::string> query;
  std::uint64_t returned_count = 0;
};

using documents::DocumentFetchItem;

struct NormalizedPatentPaperFetchLikeResult {
  std::optional<std::string> key_type;
  std::vector<std::string> keys;
  std::vector<DocumentFetchItem> items;  // never empty
  std::uint64_t total = 0;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
};

// `arguments` is the call's input (null when there is none).
std::optional<NormalizedPatentPaperSearchLikeResult> normalize_patent_paper_search_like_result(
    const infra::Json& arguments, const infra::Json& result);
// The recognition form, read without arguments.
std::optional<NormalizedPatentPaperSearchLikeResult> normalize_patent_paper_search_like_result(
    const infra::Json& result);

infra::Json build_standard_patent_paper_search_result_value(const NormalizedPatentPaperSearchLikeResult& search);

// "results" is an array, "returned_count" or else "matched_total" is a
// non-negative JSON integer, and a non-empty "results" has an object with
// "source", "patent_number", "paper_id" or "title".
bool looks_like_standard_patent_paper_search_result(const infra::Json& value);

// A copy of an already standard result, else the standard value of its
// normalisation, else none.
std::optional<infra::Json> resolve_standardized_search_result(const infra::Json& arguments, const infra::Json& result);

std::optional<NormalizedPatentPaperFetchLikeResult> normalize_patent_paper_fetch_like_result(
    const infra::Json& arguments, const infra::Json& result);

bool is_patent_paper_fetch_result(const infra::Json& result);

}  // namespace ostrel::tools
