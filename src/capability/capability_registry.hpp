#pragma once
// Capability candidates and their retrieval scores as the chat turn sees
// them. Until the capability registry arrives a tool fits a capability only
// when its name says so plainly; the name checks live with the MCP input
// pipeline (mcp/mcp_input/capability_semantic_kind.hpp).
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::capability {

struct CapabilityCandidate {
  std::string tool_name;
  std::string description;
  std::optional<infra::Json> input_schema;
  std::optional<std::string> server_name;
  std::optional<std::string> original_name;
  std::optional<std::string> mcp_role;
};

CapabilityCandidate build_capability_candidate(std::string_view tool_name, std::string_view description,
                                               const std::optional<infra::Json>& input_schema,
                                               std::optional<std::string> server_name,
                                               std::optional<std::string> original_name,
                                               std::optional<std::string> mcp_role);

std::optional<double> document_search_score(const CapabilityCandidate& candidate);
std::optional<double> document_fetch_score(const CapabilityCandidate& candidate);
std::optional<double> web_search_score(const CapabilityCandidate& candidate);

}  // namespace ostrel::capability
