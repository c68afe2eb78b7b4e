/*
 * Condenses a tool result to the tool's name, the names of its top-level fields and its error
 * text. The other functions here give fixed answers whatever the input: no summary is added, no
 * key paths are found and no search result is recognised.
 */
#include "chat/seams/tool_result_digest.hpp"

namespace ostrel::chat {

void annotate_result_summary(std::string_view, const infra::Json&, infra::Json&) {}

infra::Json build_tool_result_digest(std::string_view tool_name, const infra::Json&, const infra::Json& result) {
  // "fields" starts as an empty array, so it is present even when the result is not an object. A
  // result {"error": "x", "rows": []} gives the fields "error" and "rows" plus the error "x"; an
  // error that is not a string shows only as a field name.
  infra::Json digest{{"tool_name", std::string(tool_name)}, {"fields", infra::Json::array()}};
  if (result.is_object()) {
    for (const auto& [key, value] : result.items()) digest["fields"].push_back(key);
    if (auto error = result.find("error"); error != result.end() && error->is_string()) digest["error"] = *error;
  }
  return digest;
}

std::vector<std::string> extract_rolling_key_paths(std::string_view, const infra::Json&, const infra::Json&) {
  return {};
}

bool normalize_patent_paper_search_like_result(const infra::Json&) { return false; }
bool looks_like_standard_patent_paper_search_result(const infra::Json&) { return false; }

}  // namespace ostrel::chat
