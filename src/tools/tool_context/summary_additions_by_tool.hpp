#pragma once
// The result-summary fields only one family of tools has: an images analysis's
// progress, a Python run's outputs and images, the files tool's write and read
// window, a web fetch's page facts and an unrecognised MCP result's follow-up
// fields. Filled into the summary; keys already there win. Pure; never fails.
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// At most one family applies, chosen from the tool name. `arguments` is null
// when there are none.
void add_tool_family_summary_fields(infra::Json& summary, std::string_view tool_name, const infra::Json& arguments,
                                    const infra::Json& result);

// A Python run's output and image bookkeeping (strict counts: JSON integers only).
infra::Json build_python_result_summary_additions(const infra::Json& result);

}  // namespace ostrel::tools
