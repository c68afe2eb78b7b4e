#include "chat/seams/capability_registry.hpp"

#include "infra/text/ascii.hpp"

namespace ostrel::chat {
namespace {

// The lower-cased names the candidate is known by, joined.
std::string names_of(const CapabilityCandidate& candidate) {
  std::string names = infra::ascii_lowercase(candidate.tool_name);
  if (candidate.original_name) names += " " + infra::ascii_lowercase(*candidate.original_name);
  return names;
}

bool has(const std::string& names, std::string_view word) { return names.find(word) != std::string::npos; }

bool names_documents(const std::string& names) { return has(names, "patent") || has(names, "paper"); }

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
  const auto names = names_of(candidate);
  if (names_documents(names) && has(names, "search")) return 1.0;
  return std::nullopt;
}

std::optional<double> document_fetch_score(const CapabilityCandidate& candidate) {
  const auto names = names_of(candidate);
  if (names_documents(names) && (has(names, "fetch") || has(names, "get") || has(names, "detail"))) return 1.0;
  return std::nullopt;
}

std::optional<double> web_search_score(const CapabilityCandidate& candidate) {
  const auto names = names_of(candidate);
  if (has(names, "web_search") || (has(names, "web") && has(names, "search"))) return 1.0;
  return std::nullopt;
}

}  // namespace ostrel::chat
