/*
 * Reads the arguments, rows and schema of a document search and writes the fixed keys of its
 * result value. The readers treat a wrongly shaped input as absent and fall back to none or a
 * default instead of failing. The sparse-metadata check counts patent rows and those with core
 * data in one pass. The two functions that write do so in place, leave non-objects untouched and
 * overwrite keys of the same name.
 */
#include "mcp/mcp_results/document_search_value.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// With fewer patent rows than this no warning is given, however bare the rows are.
constexpr std::size_t sparse_check_min_rows = 8;
constexpr std::array<std::string_view, 9> core_scalar_fields{
    "patent_number", "title",        "jurisdiction",  "legal_status", "publication_date",
    "application_date", "granted_date", "priority_date", "expired_date"};
constexpr std::array<std::string_view, 3> core_list_fields{"ipc", "assignees", "inventors"};

// The source is compared trimmed and without regard to case, so " Patent " counts. Rows that fail
// this test enter neither count of the sparse check.
bool is_patent_row(const Json& row) {
  if (!row.is_object()) return false;
  auto source = row.find("source");
  return source != row.end() && source->is_string() &&
         infra::equals_ignore_ascii_case(infra::trim_whitespace(source->get_ref<const std::string&>()), "patent");
}

// One filled field is enough. The row must be an object, which is_patent_row has settled before
// the call.
bool has_core_field(const Json& row) {
  for (auto field : core_scalar_fields) {
    auto value = row.find(std::string(field));
    if (value == row.end() || value->is_null()) continue;
    // Only a string of length zero is taken as unfilled here; a blank " " or a number 0 still
    // counts as data.
    if (value->is_string() && value->get_ref<const std::string&>().empty()) continue;
    return true;
  }
  return std::ranges::any_of(core_list_fields, [&](auto field) {
    auto value = row.find(std::string(field));
    return value != row.end() && value->is_array() && !value->empty();
  });
}

}  // namespace

void annotate_mcp_result_metadata(Json& result, std::string_view schema_fingerprint) {
  if (result.is_object()) result["schema_fingerprint"] = std::string(schema_fingerprint);
}

std::optional<std::string> document_search_query(const Json& prepared_arguments) {
  if (!prepared_arguments.is_object()) return std::nullopt;
  // Presence decides, not content: with an empty "query" and a filled "semantic_query", the latter
  // is not read and the search goes on to "keywords".
  const char* text_key = prepared_arguments.contains("query") ? "query" : "semantic_query";
  if (auto found = prepared_arguments.find(text_key); found != prepared_arguments.end())
    if (auto text = infra::nonempty_text(&*found)) return text;
  auto keywords = prepared_arguments.find("keywords");
  if (keywords == prepared_arguments.end()) return std::nullopt;
  // For example ["solid state", " ", "cell"] becomes "solid state cell".
  const auto words = infra::nonempty_texts(&*keywords);
  if (words.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(words, " "));
}

std::vector<std::string> document_search_sources(const Json& prepared_arguments) {
  std::vector<std::string> sources;
  if (prepared_arguments.is_object())
    if (auto found = prepared_arguments.find("sources"); found != prepared_arguments.end())
      sources = infra::nonempty_texts(&*found);
  // Callers can rely on at least one source, whatever the arguments held.
  if (sources.empty()) sources.emplace_back("all");
  return sources;
}

std::optional<std::uint64_t> document_search_topk_limit(const Json& input_schema) {
  if (!input_schema.is_object()) return std::nullopt;
  auto properties = input_schema.find("properties");
  if (properties == input_schema.end() || !properties->is_object()) return std::nullopt;
  auto topk = properties->find("topk");
  if (topk == properties->end() || !topk->is_object()) return std::nullopt;
  auto maximum = topk->find("maximum");
  if (maximum == topk->end()) return std::nullopt;
  // A number may be held as unsigned or as signed, so both forms are tried. A negative maximum, a
  // fraction such as 10.5 or the string "10" gives none.
  if (maximum->is_number_unsigned()) return maximum->get<std::uint64_t>();
  if (maximum->is_number_integer() && maximum->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(maximum->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> sparse_patent_metadata_warning(const std::vector<Json>& rows) {
  std::size_t patent_rows = 0;
  std::size_t with_core = 0;
  for (const auto& row : rows) {
    if (!is_patent_row(row)) continue;
    ++patent_rows;
    if (has_core_field(row)) ++with_core;
  }
  // Multiplying avoids rounding the one-in-five share: 2 of 10 rows gives 10 >= 10 and no warning,
  // 1 of 10 gives 5 < 10 and warns. The row minimum also covers a search without patent rows.
  if (patent_rows < sparse_check_min_rows || with_core * 5 >= patent_rows) return std::nullopt;
  return fmt::format(
      "Search returned sparse patent metadata: {}/{} rows include core fields "
      "(patent_number/title/ipc/assignees/date/status). Consider refining assignees/date filters or fetching "
      "selected rows for enrichment.",
      with_core, patent_rows);
}

void decorate_document_search_value(Json& value, const DocumentSearchExecution& execution,
                                    std::string_view schema_fingerprint,
                                    const std::optional<DocumentSearchBundleFiles>& bundle) {
  if (!value.is_object()) return;
  // Counts the rows held, not execution.matched_total: 25 rows out of 200 matches report 25 in
  // both total_found and the hint.
  const auto total = static_cast<std::uint64_t>(execution.rows.size());
  value["success"] = true;
  value["sources"] = execution.sources;
  value["tool_name"] = execution.tool_name;
  value["schema_fingerprint"] = std::string(schema_fingerprint);
  value["total_found"] = total;
  value["hint"] = fmt::format("Search completed with {} results.", total);
  value["warnings"] = execution.warnings;
  value["retry_trace"] = Json::array();
  value["next_actions"] = Json::array({"Use search `results` directly for ranking/filtering inside the model.",
                                       "Use patent.fetch/paper.fetch with selected keys for full markdown retrieval."});
  // Without a bundle its four keys are not written, so a reader must test for them before use.
  if (!bundle) return;
  value["result_files"] = bundle->result_files;
  value["quick_access"] = bundle->quick_access;
  value["read_guide"] = bundle->read_guide;
  value["bundle_dir"] = bundle->bundle_dir;
}

}  // namespace ostrel::mcp
