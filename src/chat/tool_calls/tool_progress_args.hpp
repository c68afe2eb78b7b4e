#pragma once
// The arguments a tool progress item shows: the stream's reading of the call
// (file content replaced by its size), then what the called tool's hooks make
// of it for the item's phase ("stage" when the call starts, "receipt" when it
// ends; `ToolHooks::progress_args`).
#include <string_view>

#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// The tool is found by the call's name in any case; without it (or without
// `tools`) the stream's reading is shown.
infra::Json tool_progress_display_args(runtime::SessionState& session, std::string_view request_id,
                                       const llm::ToolUseRequest& call, std::string_view phase,
                                       const ToolHandlers* tools);

// The arguments shown while the call streams and kept for later steps, with
// the secrets the tool names taken out (`ToolHooks::shown_args`); as they are
// for any other tool.
infra::Json redact_shown_tool_args(const ToolHandlers* tools, std::string_view tool_name, infra::Json args);

}  // namespace ostrel::chat
