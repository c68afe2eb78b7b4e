#pragma once
// Tool-result digests and per-tool normalisers as the chat turn sees them:
// the digest of a finished call, its rolling key paths, the result summary
// and the patent/paper search recognition, from the tools area.
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/result_summary.hpp"
#include "tools/digests/normalisers/rolling_key_paths.hpp"
#include "tools/digests/tool_result_digest.hpp"

namespace ostrel::chat {

using tools::annotate_result_summary;
using tools::build_tool_result_digest;
using tools::extract_rolling_key_paths;
using tools::looks_like_standard_patent_paper_search_result;
using tools::normalize_patent_paper_search_like_result;

}  // namespace ostrel::chat
