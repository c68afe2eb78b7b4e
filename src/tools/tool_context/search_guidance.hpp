#pragma once
// Guidance attached to a patent or paper search that saved its rows or its
// search trace as files: which file to compute charts and statistics from, to
// hand it to Python rather than copy prompt rows, and how to label the counts.
#include "infra/text/json.hpp"

namespace ostrel::tools {

// Fills "computation_data_source_guidance" into the summary (an existing value
// stays). `payload` is the value the summary's counts come from; recognition
// as a search is asked of the whole result.
void add_search_computation_guidance(infra::Json& summary, const infra::Json& payload, const infra::Json& result);

}  // namespace ostrel::tools
