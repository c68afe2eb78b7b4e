/*
 * Adds warnings to a tool result and removes repeated warning texts.
 */
#include "llm/result_warnings.hpp"

#include <set>

namespace ostrel::llm {

void append_result_warning(infra::Json& result, const std::string& warning) {
  if (!result.is_object()) return;
  // Indexing creates a null member when the key is missing, so the array test below also covers
  // that case.
  auto& warnings = result["warnings"];
  if (warnings.is_array())
    warnings.push_back(warning);
  else
    warnings = infra::Json::array({warning});
}

std::vector<std::string> dedupe_warning_messages(const std::vector<std::string>& warnings) {
  std::set<std::string> seen;
  std::vector<std::string> kept;
  for (const auto& warning : warnings)
    if (seen.insert(warning).second) kept.push_back(warning);
  return kept;
}

}  // namespace ostrel::llm
