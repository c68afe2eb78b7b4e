/*
 * Counts what a request's search records returned and how far their rows can be told apart. The
 * first pass walks the searches in order, turns rows into identity strings and puts them in one
 * set shared by the runs, so an identity is new only in the first run that shows it. Sums and
 * labels are then derived from the finished runs. The snapshot starts from those facts and goes
 * over the same searches again for samples, partitions and dimensions, pairing record and run by
 * position.
 */
#include "context_packs/working_set/search_coverage.hpp"

#include <algorithm>
#include <unordered_set>

#include "context_packs/working_set/search_result_records.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "llm/token_estimate.hpp"
#include "infra/saturating.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;

// Unsigned subtraction would wrap, so 3 minus 5 gives 0 here and not a huge count.
std::uint64_t floor_difference(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::string_view identity_kind_name(IdentityKind kind) {
  switch (kind) {
    case IdentityKind::patent: return "patent";
    case IdentityKind::paper: return "paper";
    case IdentityKind::url: return "url";
  }
  return "url";
}

// Without the separators a patent number is written with, letters upper-cased.
std::string compact_patent_number(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  constexpr std::string_view separators = "\t\n\f\r -_";
  // "us 10-123_b2" becomes "US10123B2", so differently spaced copies of one number share an
  // identity.
  for (char c : text)
    if (separators.find(c) == std::string_view::npos) compact += infra::ascii_upper(c);
  return compact;
}

// The weakest basis wins. A run that returned 10 rows but carries none gives "counts_only", or
// "mixed" when another run does carry rows; after that a partial run outranks a prompt view.
std::string identity_basis_label(const std::vector<SearchRunFacts>& runs) {
  const bool rowless = std::ranges::any_of(runs, [](const SearchRunFacts& run) { return run.returned > 0 && run.rows == 0; });
  if (rowless)
    return std::ranges::any_of(runs, [](const SearchRunFacts& run) { return run.rows > 0; }) ? "mixed" : "counts_only";
  if (std::ranges::any_of(runs, &SearchRunFacts::partial)) return "partial_returned_rows";
  return std::ranges::any_of(runs, &SearchRunFacts::prompt_view) ? "prompt_view_returned_rows" : "returned_rows";
}

// V prompt-visible, W artifact-recoverable, T returned rows.
std::string visibility_label(std::uint64_t visible, std::uint64_t recoverable, std::uint64_t returned) {
  // Tested first because with zero returned rows both `>=` comparisons below would hold and the
  // label would claim full visibility.
  if (returned == 0) return "no_returned_rows";
  const std::string_view artifact = recoverable >= returned ? "full_artifact" : recoverable > 0 ? "partial_artifact" : "no_artifact";
  // With 10 returned, 4 visible and 10 recoverable the label is "partial_prompt_full_artifact";
  // with 0 visible and 3 recoverable it is "artifact_partial_only".
  if (visible >= returned) return "full_prompt_" + std::string(artifact);
  if (visible > 0) return "partial_prompt_" + std::string(artifact);
  if (recoverable >= returned) return "artifact_only";
  return recoverable > 0 ? "artifact_partial_only" : "counts_only";
}

std::string sample_scope_of(const Json& record, const SearchRunFacts& run) {
  if (run.returned == 0) return "no_returned_rows";
  // Goes before the row comparison, so a record that passes as a page sample keeps that label even
  // when it carries fewer rows than it returned.
  if (search_record_is_returned_page_sample(record, run.returned)) return "returned_page_sample";
  return run.rows < run.returned ? "partial_returned_rows_sample" : "returned_rows_sample";
}

// `partition_keys` come from comparing all searches of the request, which is why they are passed
// in and not worked out from this one record.
SearchCoverageRunSnapshot run_snapshot_of(const Json& record, const SearchRunFacts& run, std::uint64_t index,
                                          const std::set<std::string>& partition_keys) {
  SearchFieldProfile profile = build_search_field_profile(record, search_result_rows(record).rows, partition_keys);
  SearchCoverageRunSnapshot snapshot{
      .run_index = index,
      .tool_call_id = infra::nonempty_text_member(record, "tool_call_id"),
      .artifact_ref = infra::nonempty_text_member(record, "artifact_ref"),
      .partition = std::nullopt,
      .basis = {.sample_scope = sample_scope_of(record, run),
                .returned_count = run.returned,
                .context_rows = run.rows,
                .matched_total = search_matched_total(record),
                .limit = search_input_unsigned(record, "limit"),
                .offset = search_input_unsigned(record, "offset"),
                .sort = search_input_string(record, "sort")},
      .dimensions = std::nullopt};
  if (!profile.partition.empty()) snapshot.partition = std::move(profile.partition);
  if (!profile.dimensions.empty()) snapshot.dimensions = std::move(profile.dimensions);
  return snapshot;
}

// The list is built on the first call and handed out by reference; the snapshot takes its own
// copy.
const std::vector<std::string>& coverage_contract() {
  static const std::vector<std::string> lines = {
      "returned_count is per search run and must not be treated as a deduped pool",
      "unique_results and duplicate_results only cover identified_results in this current request",
      "unidentified_results were returned by search but are not part of the deduped identity basis",
      "basis describes whether identity and uniqueness statistics came from prompt-view rows, returned rows, partial "
      "rows, or counts-only records",
      "when basis.unread_returned_rows is nonzero, quantitative charts, distributions, and trends should compute from "
      "returned result artifacts before final synthesis",
      "when creating quantitative visualizations, charts, tables, or trend scripts from search results, read the "
      "returned result artifacts such as results.ndjson or the exact_read_plan source directly; do not copy returned "
      "rows into hand-written hardcoded arrays",
      "charts from returned rows should be described as sample/page distributions, not portfolio-wide distributions, "
      "unless full-corpus coverage is documented",
      "do not claim recall, intersection size, or complete coverage unless explicit overlap metrics are present"};
  return lines;
}

}  // namespace

// The pointers refer into `records`, which must outlive them and must not be resized while they
// are in use.
std::vector<const Json*> search_records_in(const std::vector<Json>& records) {
  std::vector<const Json*> searches;
  for (const Json& record : records)
    if (record_looks_like_search(record)) searches.push_back(&record);
  return searches;
}

std::optional<std::string> stable_identity(const Json& row, std::initializer_list<std::string_view> members,
                                           IdentityKind kind) {
  for (std::string_view member : members) {
    std::optional<std::string> text = infra::nonempty_text(infra::json_member(row, member));
    if (!text) continue;
    const std::string normal = kind == IdentityKind::patent ? compact_patent_number(*text) : infra::ascii_lowercase(*text);
    // The first member with text decides. A patent number made of separators, such as "--", ends
    // the search with none, and the remaining members are not tried.
    if (normal.empty()) return std::nullopt;
    // The kind prefix keeps a paper id and a URL with the same text apart in the shared set.
    return std::string(identity_kind_name(kind)) + ":" + normal;
  }
  return std::nullopt;
}

std::optional<std::string> row_stable_identity(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  // Patent members are tried before the others so that two rows for one patent with different
  // links still count as one identity.
  if (auto patent = stable_identity(row, {"patent_number", "publication_number", "patent_id"}, IdentityKind::patent))
    return patent;
  if (auto paper = stable_identity(row, {"paper_id", "doi"}, IdentityKind::paper)) return paper;
  return stable_identity(row, {"canonical_url", "url", "link", "source_url"}, IdentityKind::url);
}

std::optional<SearchCoverageFacts> build_working_set_search_coverage_facts_with_view_pack(
    const std::vector<Json>& records, const std::optional<SearchResultView>& view) {
  const std::vector<const Json*> searches = search_records_in(records);
  if (searches.empty()) return std::nullopt;
  SearchCoverageFacts facts;
  SearchCoverageBasis& basis = facts.basis;
  SearchCoverageTotals& totals = facts.totals;
  std::unordered_set<std::string> identities;
  for (const Json* record : searches) {
    const SearchResultRows rows = search_result_rows(*record);
    SearchRunFacts run{.returned = search_returned_count(*record),
                       .rows = rows.rows.size(),
                       .artifact = search_returned_rows_artifact_available(*record),
                       .prompt_view = rows.source == SearchRowsSource::prompt_view};
    for (const Json& row : rows.rows) {
      std::optional<std::string> identity = row_stable_identity(row);
      if (!identity) continue;
      ++run.identified;
      // If the first run holds A, B, A and the second B, C, the first has 3 identified, 2 unique
      // and 1 duplicate, the second 2, 1 and 1. The request then has 5 identified, 3 unique and 2
      // duplicates.
      if (identities.insert(std::move(*identity)).second) ++run.unique;
    }
    // `unique` grows only together with `identified`, so this subtraction cannot wrap. The stated
    // count and the carried rows are read separately, so the next two lines need the floor.
    run.duplicates = run.identified - run.unique;
    run.unidentified = floor_difference(run.returned, run.identified);
    run.unread = floor_difference(run.returned, run.rows);
    run.partial = run.rows > 0 && run.rows < run.returned;

    totals.returned_sum = infra::saturating_add(totals.returned_sum, run.returned);
    totals.identified_results = infra::saturating_add(totals.identified_results, run.identified);
    basis.context_rows_sum = infra::saturating_add(basis.context_rows_sum, run.rows);
    // A re-readable run adds its whole returned count, not just the rows it carries.
    if (run.artifact) basis.returned_artifact_rows_sum = infra::saturating_add(basis.returned_artifact_rows_sum, run.returned);
    basis.unread_returned_rows = infra::saturating_add(basis.unread_returned_rows, run.unread);
    basis.returned_rows_artifact_available = basis.returned_rows_artifact_available || run.artifact;
    facts.runs.push_back(run);
  }
  totals.run_count = facts.runs.size();
  totals.unique_results = identities.size();
  totals.duplicate_results = floor_difference(totals.identified_results, totals.unique_results);
  // Taken from the request's sums, not added up from the runs' own `unidentified`.
  totals.unidentified_results = floor_difference(totals.returned_sum, totals.identified_results);

  // Needs every run in place, since one run without rows changes the label for the whole request.
  basis.identity_basis_scope = identity_basis_label(facts.runs);
  basis.prompt_visible_rows = view ? view->totals.prompt_visible_rows : basis.context_rows_sum;
  basis.artifact_recoverable_rows = view ? view->totals.artifact_recoverable_rows : basis.returned_artifact_rows_sum;
  basis.visibility_scope = visibility_label(basis.prompt_visible_rows, basis.artifact_recoverable_rows, totals.returned_sum);
  return facts;
}

std::optional<SearchCoverageSnapshot> build_working_set_search_coverage_snapshot_with_view_pack(
    const std::vector<Json>& records, const std::optional<SearchResultView>& view) {
  std::optional<SearchCoverageFacts> facts = build_working_set_search_coverage_facts_with_view_pack(records, view);
  if (!facts) return std::nullopt;
  // The same filter over the same records gives the same order as in the facts, which makes
  // `searches[i]` and `facts->runs[i]` belong together below.
  const std::vector<const Json*> searches = search_records_in(records);
  const std::set<std::string> partition_keys = search_partition_filter_keys(searches);
  // Only the basis is moved out of the facts; their runs are still read in the loop below.
  SearchCoverageSnapshot snapshot{.totals = facts->totals,
                                  .runs = {},
                                  .basis = std::move(facts->basis),
                                  .statistics_contract = coverage_contract()};
  for (std::size_t i = 0; i < searches.size(); ++i)
    snapshot.runs.push_back(run_snapshot_of(*searches[i], facts->runs[i], i + 1, partition_keys));
  return snapshot;
}

}  // namespace ostrel::context_packs
