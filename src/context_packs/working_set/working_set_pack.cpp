/*
 * Joins the coverage and readiness snapshots of a request into one optional record and turns the
 * finished payload into key-sorted JSON. The search view feeds only the coverage; readiness is
 * worked out from the records alone, and either one may be absent.
 */
#include "context_packs/working_set/working_set_pack.hpp"

namespace ostrel::context_packs {

std::optional<WorkingSetSearchEvidence> build_working_set_search_evidence(const std::vector<infra::Json>& records,
                                                                          const std::optional<SearchResultView>& view) {
  WorkingSetSearchEvidence search{.coverage = build_working_set_search_coverage_snapshot_with_view_pack(records, view),
                                  .readiness = build_working_set_search_information_gain_snapshot(records)};
  if (!search.coverage && !search.readiness) return std::nullopt;
  return search;
}

infra::Json working_set_payload_json(const WorkingSetPayload& payload) { return infra::Json(infra::write_json(payload)); }

}  // namespace ostrel::context_packs
