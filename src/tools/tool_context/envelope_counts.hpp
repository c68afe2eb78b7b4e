#pragma once
// How much of a result the model is looking at (returned and total counts,
// coverage) and what it can do next with it (capabilities). Search and fetch
// results are recognised by the shared normalisers; any other result is read
// at the fixed count paths of its primary payload, or of itself. Pure
// functions that never fail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

enum class ToolResultCoverage { full, summary, page };

// "full", "summary" or "page".
std::string_view tool_result_coverage_name(ToolResultCoverage coverage);

struct EnvelopeCounts {
  std::optional<std::uint64_t> returned_count;
  std::optional<std::uint64_t> total_count;
  ToolResultCoverage coverage = ToolResultCoverage::full;
};

// `tool_name` is the name as the model called it; `arguments` is the call's
// input (null when there is none); `raw_truncated` is the envelope's.
EnvelopeCounts build_envelope_counts(std::string_view tool_name, const infra::Json& arguments,
                                     const infra::Json& result, bool raw_truncated);

// Capability names, each once, in the order first found: "full_text_readable",
// "structured_rows_readable", "image_urls_available",
// "image_refs_ready_for_analyze", "image_analysis_done",
// "image_analysis_continuable".
std::vector<std::string> build_available_capabilities(std::string_view tool_name, const infra::Json& arguments,
                                                      const infra::Json& result,
                                                      ToolResultSourceQuality raw_source_quality);

}  // namespace ostrel::tools
