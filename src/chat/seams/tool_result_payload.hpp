#pragma once
// The tool-result context payload as the chat turn sees it: categories, output
// paths, attachments and the payload the model reads come from
// tools/tool_context/.
#include "tools/tool_context/context_payload.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"

namespace ostrel::chat {

using tools::build_tool_result_attachments;
using tools::build_tool_result_context_payload_for_request;
using tools::classify_tool_result_category;
using tools::extract_output_paths;
using tools::mcp_unrecognized_payload_field_names;

}  // namespace ostrel::chat
