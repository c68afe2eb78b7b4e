#pragma once
// The tool-result artifact store as the chat turn sees it: forwards to
// tools/tool_results/, which stores every finished tool call as its artifact
// folder in the session folder (the turn prepares a call with
// tools::prepare_tool_result_artifact and stores it with its units here).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/artifact_persist.hpp"
#include "tools/tool_results/result_status.hpp"

namespace ostrel::chat {

using PersistedToolResultArtifact = tools::PersistedToolResultArtifact;
using WrittenToolFollowupBundle = tools::WrittenToolFollowupBundle;

// "tr_<request>_<step>_<call>" (see tools/tool_results/artifact_folder.hpp).
using tools::artifact_ref_for;

// "error" when `is_error`; else the result's "status" trimmed and lower-cased:
// "error"/"failed" give "error", "partial" gives "partial"; otherwise "ok".
using tools::envelope_status_from_result;

// Rewrites the units of a stored call. Each unit is read as its stored record
// first; one that does not read fails the whole write before anything is
// written.
std::expected<void, std::string> persist_tool_result_units(runtime::SessionState& session,
                                                           std::string_view artifact_ref,
                                                           const std::vector<infra::Json>& citation_units,
                                                           const std::vector<infra::Json>& metric_units);

// One line per distinct protocol receipt of this request (tools/tool_results/request_summaries.hpp).
std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id);

}  // namespace ostrel::chat
