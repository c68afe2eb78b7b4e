#include "evidence/evidence_units.hpp"

namespace ostrel::evidence {

std::vector<infra::Json> extract_citation_units_from_tool_result(const runtime::SessionState&,
                                                                 const llm::ToolUseRequest&, const infra::Json&,
                                                                 const tools::PersistedToolResultArtifact&) {
  return {};
}

std::vector<infra::Json> extract_metric_units_from_tool_result(const llm::ToolUseRequest&, const infra::Json&,
                                                               const tools::PersistedToolResultArtifact&) {
  return {};
}

void append_artifact_units_to_evidence_view(EvidenceSessionView& view, std::string_view, std::uint32_t,
                                            const std::vector<infra::Json>& citation_units) {
  for (const auto& unit : citation_units) {
    auto id = unit.is_object() ? unit.find("unit_id") : unit.end();
    std::string key = id != unit.end() && id->is_string() ? id->get<std::string>() : infra::json_dump(unit);
    if (view.known_card_keys.insert(std::move(key)).second) view.cards.push_back(unit);
  }
}

}  // namespace ostrel::evidence
