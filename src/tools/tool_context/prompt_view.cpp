#include "tools/tool_context/prompt_view.hpp"

#include <array>
#include <span>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "tools/digests/normalisers/compact_value.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::array<std::string_view, 33> kept_row_keys{
    "rank",           "score",           "id",
    "doc_uid",        "source_doc_id",   "paper_id",
    "patent_id",      "patent_number",   "publication_number",
    "application_number", "title",       "name",
    "assignee",       "assignees",       "applicants",
    "authors",        "inventors",       "source",
    "datasource",     "jurisdiction",    "country",
    "application_date", "publication_date", "filing_date",
    "priority_date",  "legal_status",    "granted_date",
    "expired_date",   "cited_count",     "ipc",
    "cpc",            "url",             "patent_url"};

struct TextCandidate {
  std::string_view row_key;
  std::string_view stored_as;
};
constexpr std::array<TextCandidate, 6> text_candidates{{{"abstract", "abstract"},
                                                        {"snippet", "snippet"},
                                                        {"summary", "summary"},
                                                        {"text", "text"},
                                                        {"excerpt", "excerpt"},
                                                        {"description", "snippet"}}};

constexpr std::string_view deep_read_hint =
    "deep_read_requires_artifact: prompt_view rows are compact; use exact_read_plan or display_ref/result "
    "artifacts for full text, claims, statistics, charts, novelty judgments, or final evidence synthesis.";

}  // namespace

Json compact_search_row_for_prompt_view(const Json& row) {
  if (!row.is_object()) return compact_value_for_context(row, 1);
  Json compact = Json::object();
  for (auto key : kept_row_keys) {
    const auto* value = infra::json_member(row, key);
    if (value != nullptr && !value->is_null()) compact[std::string(key)] = compact_value_for_context(*value, 1);
  }
  for (const auto& candidate : text_candidates) {
    if (auto text = infra::nonempty_text_member(row, candidate.row_key)) {
      compact[std::string(candidate.stored_as)] = infra::truncate_chars(*text, prompt_view_text_max_chars);
      break;
    }
  }
  return compact;
}

ToolResultPromptViewV1 build_search_prompt_view(std::string_view kind, const std::vector<Json>& rows) {
  ToolResultPromptViewV1 view;
  view.schema_version = 1;
  view.kind = std::string(kind);
  view.basis = "returned_rows";
  view.completeness = "all_returned_rows_compact";
  view.omitted_fields = {"claims", "description", "full_text", "raw_metadata"};
  view.omitted_paths = {"$.results[*].claims", "$.results[*].description", "$.results[*].full_text"};
  view.usage_hints = {std::string(deep_read_hint)};
  std::vector<Json> compact_rows;
  compact_rows.reserve(rows.size());
  for (const auto& row : rows) compact_rows.push_back(compact_search_row_for_prompt_view(row));
  view.rows = std::move(compact_rows);
  return view;
}

std::optional<ToolResultPromptViewV1> build_prompt_view_data(std::string_view tool_name, const Json& arguments,
                                                             const Json& result) {
  if (auto search = normalize_patent_paper_search_like_result(arguments, result))
    return build_search_prompt_view("patent_paper_search", search->rows);
  if (auto search = normalize_web_search_like_result(tool_name, arguments, result)) {
    std::vector<Json> rows;
    rows.reserve(search->rows.size());
    for (const auto& row : search->rows) rows.push_back(row.value);
    return build_search_prompt_view("web_search", rows);
  }
  return std::nullopt;
}

std::optional<std::string> search_rows_pointer(const Json& value) {
  struct Candidate {
    std::string_view pointer;
    std::vector<std::string_view> path;
  };
  static const std::vector<Candidate> candidates{{"/results", {"results"}},
                                                 {"/rows", {"rows"}},
                                                 {"/docs", {"docs"}},
                                                 {"/hits", {"hits"}},
                                                 {"/data/docs", {"data", "docs"}}};
  for (const auto& candidate : candidates) {
    const auto* rows = infra::json_at_path(value, std::span<const std::string_view>(candidate.path));
    if (rows != nullptr && rows->is_array()) return std::string(candidate.pointer);
  }
  return std::nullopt;
}

bool looks_like_structured_rows_result(const Json& value) {
  auto pointer = search_rows_pointer(value);
  if (!pointer) return false;
  const auto& rows = value.at(Json::json_pointer(*pointer));
  if (!rows.empty()) {
    for (const auto& row : rows)
      if (row.is_object()) return true;
    return false;
  }
  return search_payload_returned_count(value).has_value() || search_payload_matched_total(value).has_value();
}

Json prompt_view_to_json_value(const ToolResultPromptViewV1& view) { return Json(infra::write_json(view)); }

std::string prompt_view_to_json_text(const ToolResultPromptViewV1& view) {
  return infra::json_dump(infra::write_json(view));
}

}  // namespace ostrel::tools
