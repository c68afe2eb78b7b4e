#pragma once
// Sorts a finished tool call into the category that decides how the model
// receives its result, plus the small predicates the sorting and its callers
// share. Tool names compare by `canonical_tool_name`; the status word shown
// beside every result is `envelope_status_from_result`. Pure functions that
// read only their arguments and never fail.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

// `tool_name` is the name as the model called it (an MCP alias stays whole);
// `arguments` is the call's input (null when there is none).
ToolResultCategory classify_tool_result_category(std::string_view tool_name, const infra::Json& arguments,
                                                 const infra::Json& result);

// The call produced or points at files: a display reference, a non-empty
// "output_paths" or "path_handles" array, a "file_path" or "session_file_path",
// a "result_files" trace or bundle, or a "path_ref" argument.
bool result_looks_like_workspace_artifact(const infra::Json& arguments, const infra::Json& result);

// The arguments' "action" when they have one, else the result's; trimmed and
// lower-cased, none when the member taken is not a non-blank text.
std::optional<std::string> skills_tool_action_from_values(const infra::Json& arguments, const infra::Json& result);

// For an MCP alias whose result nothing recognised: the result's top-level
// member names in ascending byte order (empty when it is not an object).
// None for other tools and for recognised results.
std::optional<std::vector<std::string>> mcp_unrecognized_payload_field_names(std::string_view tool_name,
                                                                              const infra::Json& arguments,
                                                                              const infra::Json& result);

}  // namespace ostrel::tools
