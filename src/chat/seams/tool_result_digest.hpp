#pragma once
// Tool-result digests and per-tool normalisers as the chat turn sees them.
// Until they arrive a digest names the result's top-level fields and its
// error, summaries add nothing and no patent or paper result is recognised.
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::chat {

void annotate_result_summary(std::string_view tool_name, const infra::Json& input, infra::Json& result);

// {"tool_name", "fields": sorted top-level names, "error": text when present}.
infra::Json build_tool_result_digest(std::string_view tool_name, const infra::Json& input, const infra::Json& result);

std::vector<std::string> extract_rolling_key_paths(std::string_view tool_name, const infra::Json& input,
                                                   const infra::Json& result);

bool normalize_patent_paper_search_like_result(const infra::Json& result);
bool looks_like_standard_patent_paper_search_result(const infra::Json& result);

}  // namespace ostrel::chat
