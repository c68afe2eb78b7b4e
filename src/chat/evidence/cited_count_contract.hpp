#pragma once
// Keeps the final answer from claiming that search results lacked the
// `cited_count` field when the turn's results did carry it: the turn records
// what its search results offered, and the answer's contradicting lines are
// replaced by a correction.
#include <cstdint>
#include <string>
#include <string_view>

#include "chat/mcp/enrichment_services.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

struct CitedCountConsistencyEvidence {
  bool field_available = false;
  std::uint64_t non_null_rows = 0;  // saturates

  // Ignores results that are not search results.
  void register_tool_result(std::string_view tool_name, const infra::Json& result,
                            const enrichment::EnrichmentServices& services = enrichment::pending_enrichment_services());
};

std::string enforce_cited_count_field_consistency_contract(std::string answer,
                                                           const CitedCountConsistencyEvidence& evidence);

}  // namespace ostrel::chat
