#include "evidence/tool_result_cards.hpp"

#include "evidence/direct_patent_cards.hpp"
#include "evidence/files_snippet_cards.hpp"
#include "evidence/record_cards.hpp"
#include "evidence/web_evidence_cards.hpp"
#include "infra/clock.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "telemetry/event.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"

namespace ostrel::evidence {

namespace {

template <IntoEvidenceCards T>
std::vector<EvidenceCard> cards_of(T value, std::string_view retrieved_at) {
  return into_evidence_cards(std::move(value), retrieved_at);
}

std::vector<EvidenceCard> cards_by_result_kind(const runtime::SessionState& session, const llm::ToolUseRequest& call,
                                               const infra::Json& result, std::string_view retrieved_at) {
  if (tools::is_patent_paper_fetch_result(result)) return build_fetch_result_cards(result, retrieved_at);
  if (auto web = tools::normalize_web_search_like_result(call.name, call.input, result))
    return cards_of(std::move(*web), retrieved_at);
  // The cheap shape test first: the normaliser copies every row. A result
  // recognised only by its normalised rows gives its cards from those same
  // rows (an MCP result holds them in its primary payload, not at its top).
  if (tools::looks_like_standard_patent_paper_search_result(result))
    return build_search_result_cards(result, retrieved_at, search_items_max());
  if (auto search = tools::normalize_patent_paper_search_like_result(call.input, result))
    return build_search_result_cards(tools::build_standard_patent_paper_search_result_value(*search), retrieved_at,
                                     search_items_max());
  const std::string name = infra::ascii_lowercase(call.name);
  if (name.find("quillop") != std::string::npos)
    if (auto kind = direct_patent_tool_kind(name)) {
      auto cards = build_direct_patent_cards(*kind, result, retrieved_at);
      if (!cards.empty()) return cards;
    }
  if (name == "files" && is_files_read_like_action(call.input))
    return build_files_snippet_cards(session, call, result, retrieved_at);
  return {};
}

}  // namespace

std::vector<EvidenceCard> build_evidence_cards_from_tool_result(const runtime::SessionState& session,
                                                                const llm::ToolUseRequest& call,
                                                                const infra::Json& result,
                                                                std::string_view artifact_ref) {
  const std::string retrieved_at = telemetry::rfc3339_utc(infra::now());
  auto cards = cards_by_result_kind(session, call, result, retrieved_at);
  attach_artifact_provenance(session.id, cards, artifact_ref);
  return cards;
}

void attach_artifact_provenance(std::string_view session_id, std::vector<EvidenceCard>& cards,
                                std::string_view artifact_ref) {
  const std::string reference(infra::trim_whitespace(artifact_ref));
  const std::string locator = reference.empty() ? std::string()
                                                : "session://" + std::string(infra::trim_whitespace(session_id)) +
                                                      "/tool_results/" + reference;
  for (auto& card : cards) {
    if (!card.artifact_ref && !reference.empty()) card.artifact_ref = reference;
    if (!card.artifact_source) card.artifact_source = "wire_result";
    if (!card.artifact_locator && !reference.empty()) card.artifact_locator = locator;
  }
}

bool is_files_read_like_action(const infra::Json& input) {
  const std::string* action = infra::text_member(input, "action");
  if (action == nullptr) return false;
  const std::string lowered = infra::ascii_lowercase(*action);
  return lowered == "cat" || lowered == "head" || lowered == "tail" || lowered == "grep";
}

}  // namespace ostrel::evidence
