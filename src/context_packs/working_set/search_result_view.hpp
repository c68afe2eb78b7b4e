#pragma once
// A compact view of the search rows the current request has already shown the
// model (the prompt views of its search records), with totals, and a ladder
// that shrinks the rows to a character budget: long members go first, then
// everything but short scalars, then all but the identifying member, then
// the bare identifier, and finally the rows themselves. The totals never
// change. Written as JSON with its keys in declared order.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct SearchResultViewRun {
  std::string tool_call_id;
  std::string tool_name;
  std::optional<std::string> query;
  std::uint64_t returned_count = 0;
  std::uint64_t visible_rows = 0;
  std::string projection = "compact_rows";
  std::optional<std::string> artifact_ref;
  std::optional<std::string> display_ref;
  std::optional<infra::Json> exact_read_plan;
  std::vector<infra::Json> rows;

  static constexpr infra::RecordForm form{.name = "SearchResultViewRun"};
  static void describe(auto& f, auto& r) {
    f.required("tool_call_id", r.tool_call_id);
    f.required("tool_name", r.tool_name);
    f.optional("query", r.query);
    f.required("returned_count", r.returned_count);
    f.required("visible_rows", r.visible_rows);
    f.required("projection", r.projection);
    f.optional("artifact_ref", r.artifact_ref);
    f.optional("display_ref", r.display_ref);
    f.optional("exact_read_plan", r.exact_read_plan);
    f.required("rows", r.rows);
  }
};

// Sums held at the largest value instead of overflowing.
struct SearchResultViewTotals {
  std::uint64_t returned_rows = 0;
  std::uint64_t prompt_visible_rows = 0;
  std::uint64_t artifact_recoverable_rows = 0;

  static constexpr infra::RecordForm form{.name = "SearchResultViewTotals"};
  static void describe(auto& f, auto& r) {
    f.required("returned_rows", r.returned_rows);
    f.required("prompt_visible_rows", r.prompt_visible_rows);
    f.required("artifact_recoverable_rows", r.artifact_recoverable_rows);
  }
};

struct SearchResultView {
  std::string mode = "working_set_search_rows_v1";
  std::uint32_t schema_version = 1;
  std::string scope = "current_request";
  std::uint64_t run_count = 0;
  std::vector<SearchResultViewRun> runs;
  SearchResultViewTotals totals;
  std::vector<std::string> contract;
  std::optional<std::string> completeness;  // the last ladder level applied
  std::vector<std::string> omitted_fields;  // row keys the ladder dropped, sorted

  static constexpr infra::RecordForm form{.name = "SearchResultView"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("schema_version", r.schema_version);
    f.required("scope", r.scope);
    f.required("run_count", r.run_count);
    f.required("runs", r.runs);
    f.required("totals", r.totals);
    f.required("contract", r.contract);
    f.optional("completeness", r.completeness);
    f.optional("omitted_fields", r.omitted_fields);
  }

  // Characters of the compact JSON text.
  std::uint64_t serialized_chars() const;
  // The same, but the count may stop at the first row that takes it past `limit`.
  std::uint64_t serialized_chars_up_to(std::uint64_t limit) const;
  // Shrinks the rows until the text fits (or none are left); "analysis_rows",
  // "identity_rows", "minimal_identity_rows", "row_ids_only", "artifact_only".
  void degrade_to_char_budget(std::uint64_t budget);
};

// One run per search record whose rows come from its prompt view, in record
// order; none without such a record.
std::optional<SearchResultView> build_working_set_search_result_view(const std::vector<infra::Json>& records);

// The identifying member of an object row: among members holding a short
// scalar (in key order), the first whose key names an id, number, patent,
// publication, key, url or title, else the first.
std::optional<std::pair<std::string, infra::Json>> primary_id_kv(const infra::Json& row);

}  // namespace ostrel::context_packs
