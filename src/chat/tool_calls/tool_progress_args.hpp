#pragma once
// The arguments a tool progress item shows: the stream's reading of the call
// (file content replaced by its size), "mcp" install secrets redacted, and
// for "skills" the skill operation metadata of the item's phase ("stage" when
// the call starts, "receipt" when it ends).
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

infra::Json tool_progress_display_args(runtime::SessionState& session, std::string_view request_id,
                                       const llm::ToolUseRequest& call, std::string_view phase);

// The secrets no progress item shows, while the call streams and after: an
// "mcp" install's token, header and environment values and URL credentials.
infra::Json redact_shown_tool_args(std::string_view tool_name, infra::Json args);

}  // namespace ostrel::chat
