#include "capability/capability_registry.hpp"

#include "mcp/mcp_input/capability_semantic_kind.hpp"

namespace ostrel::capability {
namespace {

std::optional<std::string_view> original_name_of(const CapabilityCandidate& candidate) {
  if (!candidate.original_name) return std::nullopt;
  return *candidate.original_name;
}

std::optional<double> fits(bool matched) { return matched ? std::optional(1.0) : std::nullopt; }

}  // namespace

CapabilityCandidate build_capability_candidate(std::string_view tool_name, std::string_view description,
                                               const std::optional<infra::Json>& input_schema,
                                               std::optional<std::string> server_name,
                                               std::optional<std::string> original_name,
                                               std::optional<std::string> mcp_role) {
  return CapabilityCandidate{std::string(tool_name), std::string(description), input_schema,
                             std::move(server_name), std::move(original_name), std::move(mcp_role)};
}

std::optional<double> document_search_score(const CapabilityCandidate& candidate) {
  return fits(mcp::names_document_search(candidate.tool_name, original_name_of(candidate)));
}

std::optional<double> document_fetch_score(const CapabilityCandidate& candidate) {
  return fits(mcp::names_document_fetch(candidate.tool_name, original_name_of(candidate)));
}

std::optional<double> web_search_score(const CapabilityCandidate& candidate) {
  return fits(mcp::names_web_search(candidate.tool_name, original_name_of(candidate)));
}

}  // namespace ostrel::capability
