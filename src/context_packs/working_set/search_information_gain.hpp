#pragma once
// How far the current request's searches can carry an answer: the rates of
// new and repeated identities and of identified rows, a readiness level
// ("ready", "caution", "limited") with its reasons, the answer boundary that
// says what to do before a strong synthesis, and the fixed notes on how to
// read them. Computed from the coverage facts without the prompt-view totals
// (every row carried counts as visible). A rate whose denominator is 0 is
// null. Pure; none when no record is a search.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context_packs/working_set/search_coverage.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct SearchInformationGainSnapshot {
  std::string mode = "working_set_search_readiness_v1";
  std::uint32_t schema_version = 1;
  std::string scope = "current_request";
  SearchCoverageTotals totals;
  std::optional<double> marginal_novelty_rate;        // the last run's new identities ÷ its identified rows
  std::optional<double> overlap_rate;                 // duplicates ÷ identified
  std::optional<double> identity_basis_completeness;  // identified ÷ returned
  std::string evidence_readiness;
  std::vector<std::string> readiness_reasons;
  std::string answer_boundary;
  SearchCoverageBasis basis;
  std::vector<std::string> coverage_flags;
  std::vector<std::string> statistics_contract;

  static constexpr infra::RecordForm form{.name = "SearchInformationGainSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("mode", r.mode);
    f.required("schema_version", r.schema_version);
    f.required("scope", r.scope);
    SearchCoverageTotals::describe(f, r.totals);
    f.nullable("marginal_novelty_rate", r.marginal_novelty_rate);
    f.nullable("overlap_rate", r.overlap_rate);
    f.nullable("identity_basis_completeness", r.identity_basis_completeness);
    f.required("evidence_readiness", r.evidence_readiness);
    f.optional("readiness_reasons", r.readiness_reasons);
    f.required("answer_boundary", r.answer_boundary);
    f.required("basis", r.basis);
    f.required("coverage_flags", r.coverage_flags);
    f.required("statistics_contract", r.statistics_contract);
  }
};

std::optional<SearchInformationGainSnapshot> build_working_set_search_information_gain_snapshot(
    const std::vector<infra::Json>& records);

}  // namespace ostrel::context_packs
