#pragma once
// The working-set pack of one agent step: what the current request has
// retrieved so far (its search coverage and readiness snapshots), the text
// recalled from memory for the turn and the citation anchors the model may
// cite. Sent as a JSON value whose objects keep their members in ascending
// key order; absent members are left out, never written as null.
#include <optional>
#include <string>

#include "context_packs/working_set/search_coverage.hpp"
#include "context_packs/working_set/search_information_gain.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::context_packs {

struct WorkingSetSearchEvidence {
  std::optional<SearchCoverageSnapshot> coverage;
  std::optional<SearchInformationGainSnapshot> readiness;

  static constexpr infra::RecordForm form{.name = "WorkingSetSearchEvidence"};
  static void describe(auto& f, auto& r) {
    f.optional("coverage", r.coverage);
    f.optional("readiness", r.readiness);
  }
};

struct WorkingSetPayload {
  std::string schema_version = "working_set_v1";
  std::optional<WorkingSetSearchEvidence> search;  // when a snapshot exists
  std::optional<std::string> memory_recall;
  std::optional<infra::Json> citation_anchors;  // the anchor registry, when it holds an anchor

  static constexpr infra::RecordForm form{.name = "WorkingSetPayload"};
  static void describe(auto& f, auto& r) {
    f.required("schema_version", r.schema_version);
    f.optional("search", r.search);
    f.optional("memory_recall", r.memory_recall);
    f.optional("citation_anchors", r.citation_anchors);
  }
};

// The search evidence of the request's records: none when neither snapshot exists.
std::optional<WorkingSetSearchEvidence> build_working_set_search_evidence(const std::vector<infra::Json>& records,
                                                                          const std::optional<SearchResultView>& view);

// The pack with every object's members sorted by key.
infra::Json working_set_payload_json(const WorkingSetPayload& payload);

}  // namespace ostrel::context_packs
