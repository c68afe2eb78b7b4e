/*
 * Turns the coverage facts of the request's searches into three rates, a readiness level with its
 * reasons, and a list of coverage flags. The builder takes counts and basis from those facts, then
 * goes back to the search records to test for rows that contradict their filters and for results
 * that are only a page. Reasons are gathered before the level is chosen, because the presence of
 * one can lower it from ready to caution.
 */
#include "context_packs/working_set/search_information_gain.hpp"

#include <algorithm>

#include "context_packs/working_set/search_field_profile.hpp"
#include "context_packs/working_set/search_result_records.hpp"

namespace ostrel::context_packs {

namespace {

using infra::Json;

// A zero denominator gives none instead of 0, which keeps "nothing to measure" apart from a true
// zero: 0 of 12 is 0.0, 0 of 0 is none.
std::optional<double> rate_of(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

struct ReadinessLevel {
  std::string_view readiness;
  std::string_view boundary;
};

// I identified, U unidentified, C a counts-only basis, A returned rows
// left unread although an artifact holds them.
ReadinessLevel readiness_level(std::uint64_t identified, std::uint64_t unidentified, bool counts_only, bool artifact_gap,
                               bool any_reason) {
  constexpr std::string_view read_artifact = "read_result_artifact_before_quantitative_synthesis";
  constexpr std::string_view qualify_limits = "qualify_identity_and_coverage_limits";
  constexpr std::string_view qualify_or_compute = "qualify_or_compute_before_strong_synthesis";
  // Tested first, so unread rows hold the level at limited even when every row is identified.
  if (artifact_gap) return {"limited", read_artifact};
  if (identified > 0 && !counts_only) {
    if (unidentified > 0) return {"caution", qualify_limits};
    if (any_reason) return {"caution", qualify_or_compute};
    return {"ready", "ready_for_evidence_handling"};
  }
  // Reached with nothing identified or with a counts-only basis. Counts only with 8 identified and
  // 2 unidentified stops here; with 8 and 0 it falls through to the compute boundary.
  if (identified == 0 || unidentified > 0) return {"limited", qualify_limits};
  return {"limited", qualify_or_compute};
}

const std::vector<std::string>& readiness_contract() {
  static const std::vector<std::string> lines = {
      "marginal_novelty_rate is the latest search run's new_unique_results divided by that run's identified_results",
      "overlap_rate is duplicate_results divided by identified_results in this current request",
      "identity_basis_completeness is identified_results divided by returned_sum in this current request",
      "basis describes whether information-gain rates are based on prompt-view rows, returned rows, partial rows, or "
      "counts-only records",
      "evidence_readiness describes how safely the current retrieved evidence can support synthesis; it is not a "
      "search strategy",
      "answer_boundary describes whether current retrieved evidence can be handled directly before reading artifacts "
      "or qualifying limits",
      "information-gain signals are evidence-readiness support, not proof of corpus-level recall or completeness",
      "search information-gain signals do not measure query-result semantic relevance or intent fit"};
  return lines;
}

}  // namespace

std::optional<SearchInformationGainSnapshot> build_working_set_search_information_gain_snapshot(
    const std::vector<Json>& records) {
  std::optional<SearchCoverageFacts> facts = build_working_set_search_coverage_facts_with_view_pack(records, std::nullopt);
  if (!facts) return std::nullopt;
  const std::vector<const Json*> searches = search_records_in(records);
  // One misaligned search is enough to set the flag for the whole request.
  const bool misaligned = std::ranges::any_of(searches, [](const Json* record) {
    return search_filter_result_alignment_warning(*record, search_result_rows(*record).rows);
  });
  const bool page_sample = std::ranges::any_of(searches, [](const Json* record) {
    return search_record_is_returned_page_sample(*record, search_returned_count(*record));
  });
  const SearchCoverageBasis& basis = facts->basis;
  const bool artifact_gap = basis.unread_returned_rows > 0 && basis.returned_rows_artifact_available;
  const bool counts_only = basis.identity_basis_scope == "counts_only";

  const SearchCoverageTotals& totals = facts->totals;
  SearchInformationGainSnapshot snapshot{.totals = totals};
  // back() needs at least one run. Novelty comes from this run alone, while the other two rates
  // use the request's totals: 3 unique of 12 identified here gives 0.25, whatever the earlier runs
  // found.
  const SearchRunFacts& last = facts->runs.back();
  snapshot.marginal_novelty_rate = rate_of(last.unique, last.identified);
  snapshot.overlap_rate = rate_of(totals.duplicate_results, totals.identified_results);
  snapshot.identity_basis_completeness = rate_of(totals.identified_results, totals.returned_sum);

  auto reason_if = [&](bool applies, std::string reason) {
    if (applies) snapshot.readiness_reasons.push_back(std::move(reason));
  };
  reason_if(totals.unidentified_results > 0, "partial_identity_basis");
  reason_if(artifact_gap, "artifact_rows_not_in_prompt");
  reason_if(counts_only, "counts_only_basis");
  reason_if(misaligned, "filter_result_alignment_warning");
  reason_if(page_sample, "returned_page_sample");
  // Has to follow the reason_if calls, since it reads whether the list is empty. With rows
  // identified, none unidentified and no gap or counts-only basis, only misalignment or a page
  // sample can still cause caution.
  const ReadinessLevel level = readiness_level(totals.identified_results, totals.unidentified_results, counts_only,
                                               artifact_gap, !snapshot.readiness_reasons.empty());
  snapshot.evidence_readiness = level.readiness;
  snapshot.answer_boundary = level.boundary;

  if (totals.run_count == 1) snapshot.coverage_flags.emplace_back("single_search_angle");
  if (totals.duplicate_results > 0) snapshot.coverage_flags.emplace_back("overlap_detected");
  if (totals.unidentified_results > 0) snapshot.coverage_flags.emplace_back("partial_identity_basis");
  // Empties the object that `basis` refers to, so it must stay after the last read through that
  // reference.
  snapshot.basis = std::move(facts->basis);
  snapshot.statistics_contract = readiness_contract();
  return snapshot;
}

}  // namespace ostrel::context_packs
