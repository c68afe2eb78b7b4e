#pragma once
// The paths a finished tool call wrote, copied, moved, listed or produced,
// kept with its digest. Search results, search traces, row files and bundle
// folders give none. Pure.
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// In the order found, repeats (exact text) dropped; possibly empty.
std::vector<std::string> extract_rolling_key_paths(std::string_view tool_name, const infra::Json& input,
                                                   const infra::Json& result);

}  // namespace ostrel::tools
