#pragma once
// The paths a tool result names as its outputs, until the context payload
// module offers its own reading. Pure.
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// In order found, as written, blank ones left out: the "output_paths" texts, the
// "result_files" (texts, or the texts inside an object), the
// "session_file_path", "file_path" and "saved_to" of each "results" row, and
// a search bundle's "bundle_dir".
std::vector<std::string> extract_output_paths(std::string_view tool_name, const infra::Json& result);

}  // namespace ostrel::tools
