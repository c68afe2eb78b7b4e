/*
 * Copies the search rows already shown to the model out of a request's records, adds up their
 * counts, and can then shrink the rows to fit a character budget. The builder filters the records
 * and turns the accepted ones into runs through run_of, taking counts and row locations from the
 * search_result_records readers. Shrinking is a separate, later step done in place:
 * degrade_to_char_budget alternates a reduction of the rows with a fresh measurement by
 * serialized_chars_up_to and stops at the first level that fits. A reduction cannot be undone, so
 * a caller that still needs the full rows has to copy the view first.
 */
#include "context_packs/working_set/search_result_view.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "context_packs/working_set/search_result_records.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;

constexpr std::size_t short_string_chars = 200;

// The comparison subtracts instead of adding, so the test itself cannot wrap: with b = 3, an a of
// max - 3 still gives exactly max, and anything larger is held there.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool is_short_scalar(const Json& value) {
  // Null, arrays and objects are not short scalars, so pruning drops them. String length is
  // counted in UTF-8 characters, not bytes: 200 two-byte letters pass although they take 400
  // bytes.
  if (value.is_boolean() || value.is_number()) return true;
  return value.is_string() && infra::utf8_char_count(value.get_ref<const std::string&>()) <= short_string_chars;
}

// The four named keys survive the first level whatever their type or length, so an inventors array
// stays while a long abstract goes. The second level no longer makes this exception.
bool keeps_analysis_member(const std::string& key, const Json& value) {
  return is_short_scalar(value) || infra::is_one_of(key, {"ipc", "priority_date", "assignees", "inventors"});
}

// Keeps the members `keep` accepts in every object row; records the keys removed.
template <class Keep>
void prune_object_rows(std::vector<SearchResultViewRun>& runs, std::set<std::string>& omitted, Keep keep) {
  for (SearchResultViewRun& run : runs)
    for (Json& row : run.rows) {
      // Rows that are bare values have no members to drop and stay as they are.
      if (!row.is_object()) continue;
      for (auto member = row.begin(); member != row.end();) {
        if (keep(member.key(), member.value())) {
          ++member;
          continue;
        }
        // The key is recorded before the erase because erasing invalidates the iterator; erase
        // then returns the next member, which is why the loop header has no increment.
        omitted.insert(member.key());
        member = row.erase(member);
      }
    }
}

// Expects a key already in lower case. Most tests match part of a key, so "patent_title" counts
// through "patent", while "title" must be the whole key and "subtitle" does not count.
bool is_primary_key(std::string_view lower) {
  auto has = [&](std::string_view part) { return lower.find(part) != std::string_view::npos; };
  return lower == "id" || lower.ends_with("_id") || has("number") || lower == "pn" || has("patent") ||
         has("publication") || has("key") || has("url") || lower == "title";
}

std::optional<std::string> first_text(std::initializer_list<const Json*> values) {
  // List order is priority: a candidate that yields no text is passed over, so the summary's value
  // is used only when the record's own members give none.
  for (const Json* value : values)
    if (auto text = infra::nonempty_text(value)) return text;
  return std::nullopt;
}

// The rows are copied because the span only borrows from the record, while the run has to outlive
// it and is later edited by the ladder.
SearchResultViewRun run_of(const Json& record, const SearchResultRows& rows) {
  const Json* summary = infra::json_member(record, "result_summary");
  SearchResultViewRun run{
      .tool_call_id = infra::trimmed_text_member(record, "tool_call_id"),
      .tool_name = infra::trimmed_text_member(record, "tool_name"),
      .query = first_text({infra::json_member(record, "query"), infra::json_member(record, "semantic_query"),
                           infra::json_member(summary, "query")}),
      .returned_count = search_returned_count(record),
      .visible_rows = rows.rows.size(),
      .artifact_ref = first_text({infra::json_member(record, "artifact_ref"), infra::json_member(summary, "artifact_ref")}),
      .display_ref = first_text({infra::json_member(record, "display_ref"), infra::json_member(summary, "display_ref")}),
      .rows = std::vector<Json>(rows.rows.begin(), rows.rows.end())};
  if (const Json* plan = infra::json_member(record, "exact_read_plan")) run.exact_read_plan = *plan;
  return run;
}

}  // namespace

std::optional<SearchResultView> build_working_set_search_result_view(const std::vector<Json>& records) {
  SearchResultView view;
  for (const Json& record : records) {
    if (!record_looks_like_search(record)) continue;
    const SearchResultRows rows = search_result_rows(record);
    // Rows found in the raw payload or at the top level are not known to have been seen by the
    // model, so such a record adds neither a run nor anything to the totals.
    if (rows.source != SearchRowsSource::prompt_view) continue;
    SearchResultViewRun run = run_of(record, rows);
    // A search that returned 50 rows and showed 10 adds 50 to returned_rows and 10 to
    // prompt_visible_rows; if its rows can be re-read, all 50 also count as recoverable.
    view.totals.returned_rows = saturating_sum(view.totals.returned_rows, run.returned_count);
    view.totals.prompt_visible_rows = saturating_sum(view.totals.prompt_visible_rows, run.visible_rows);
    if (search_returned_rows_artifact_available(record))
      view.totals.artifact_recoverable_rows = saturating_sum(view.totals.artifact_recoverable_rows, run.returned_count);
    view.runs.push_back(std::move(run));
  }
  if (view.runs.empty()) return std::nullopt;
  view.run_count = view.runs.size();
  view.contract = {
      "rows are current-request search returned rows compacted for direct model reasoning",
      "tool result envelopes may be receipt-projected independently of this row visibility pack",
      "deep_read_requires_artifact: this pack is compact; use artifact_ref or exact_read_plan for full text, claims, "
      "statistics, charts, novelty judgments, or final evidence synthesis"};
  return view;
}

std::uint64_t SearchResultView::serialized_chars() const {
  return serialized_chars_up_to(std::numeric_limits<std::uint64_t>::max());
}

// The rows are counted where they stand, after the small rest of the view is written out.
std::uint64_t SearchResultView::serialized_chars_up_to(std::uint64_t limit) const {
  // The skeleton repeats everything except the rows, whose empty arrays already account for the
  // brackets. A member added to the view or to a run must be copied here too, or the count comes
  // out short.
  SearchResultView skeleton{.mode = mode, .schema_version = schema_version, .scope = scope, .run_count = run_count,
                            .runs = {}, .totals = totals, .contract = contract, .completeness = completeness,
                            .omitted_fields = omitted_fields};
  for (const SearchResultViewRun& run : runs)
    skeleton.runs.push_back({.tool_call_id = run.tool_call_id, .tool_name = run.tool_name, .query = run.query,
                             .returned_count = run.returned_count, .visible_rows = run.visible_rows,
                             .projection = run.projection, .artifact_ref = run.artifact_ref,
                             .display_ref = run.display_ref, .exact_read_plan = run.exact_read_plan, .rows = {}});
  std::uint64_t total = infra::json_compact_chars(infra::write_json(skeleton));
  for (const SearchResultViewRun& run : runs)
    for (std::size_t i = 0; i < run.rows.size() && total <= limit; ++i)
      total = saturating_sum(total, infra::json_compact_chars(run.rows[i]) + (i > 0 ? 1 : 0));  // a comma before each later row
  return total;
}

void SearchResultView::degrade_to_char_budget(std::uint64_t budget) {
  const bool any_rows = std::ranges::any_of(runs, [](const SearchResultViewRun& run) { return !run.rows.empty(); });
  // Without rows there is nothing to shrink, even when the text is over budget. Leaving here keeps
  // completeness as it was, so on a newly built view an unset value means no reduction took place.
  if (!any_rows || serialized_chars_up_to(budget) <= budget) return;
  // Starts from the names already listed, so a second call with a smaller budget keeps what the
  // first one recorded.
  std::set<std::string> omitted(omitted_fields.begin(), omitted_fields.end());
  // Stores the level and the omitted keys before measuring, because both are part of the text that
  // has to fit.
  auto settle = [&](std::string_view level) {
    omitted_fields.assign(omitted.begin(), omitted.end());
    completeness = std::string(level);
    return serialized_chars_up_to(budget) <= budget;
  };
  prune_object_rows(runs, omitted, keeps_analysis_member);
  if (settle("analysis_rows")) return;
  prune_object_rows(runs, omitted, [](const std::string&, const Json& value) { return is_short_scalar(value); });
  if (settle("identity_rows")) return;
  // A row {"id": "A1", "score": 3} becomes {"id": "A1"} here and the bare "A1" at the next level.
  // A row without a short scalar has no identifying member and is left alone by both.
  for (SearchResultViewRun& run : runs)
    for (Json& row : run.rows)
      if (auto primary = primary_id_kv(row)) row = Json{{primary->first, std::move(primary->second)}};
  if (settle("minimal_identity_rows")) return;
  for (SearchResultViewRun& run : runs)
    for (Json& row : run.rows)
      if (auto primary = primary_id_kv(row)) row = std::move(primary->second);
  if (settle("row_ids_only")) return;
  // Last resort, with no measurement after it: the remaining text may still exceed the budget. The
  // runs keep their references, read plans and counts, and visible_rows still tells how many rows
  // were shown.
  for (SearchResultViewRun& run : runs) run.rows.clear();
  completeness = "artifact_only";
}

std::optional<std::pair<std::string, Json>> primary_id_kv(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  std::optional<std::pair<std::string, Json>> first;
  for (auto member = row.begin(); member != row.end(); ++member) {
    // For {"a": 1, "patent_id": "X"} the fallback is first set to "a", then "patent_id" is
    // returned at once. With no identifying key, the fallback is the result.
    if (!is_short_scalar(member.value())) continue;
    if (is_primary_key(infra::ascii_lowercase(member.key()))) return std::pair{member.key(), member.value()};
    if (!first) first = std::pair{member.key(), member.value()};
  }
  return first;
}

}  // namespace ostrel::context_packs
