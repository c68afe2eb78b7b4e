#pragma once
// Follow-up bundles of tool results as the chat turn sees them. Until web
// fetch and its bundles arrive no call gets a bundle.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/tool_results/artifact_persist.hpp"

namespace ostrel::chat {

using WrittenToolFollowupBundle = tools::WrittenToolFollowupBundle;

// The written bundle, none when the call has nothing to bundle, or an error text.
std::expected<std::optional<WrittenToolFollowupBundle>, std::string> write_tool_followup_bundle(
    runtime::SessionState& session, std::string_view request_id, std::uint32_t step, const llm::ToolUseRequest& call,
    const infra::Json& result, const infra::Json& payload);

// Adds {"followup_bundle": {"manifest_ref", "summary_ref", "primary_ref",
// "primary_kind"[, "continuation_ref"]}} to an object payload.
void augment_tool_result_payload_with_followup_bundle(infra::Json& payload, const WrittenToolFollowupBundle& bundle);

}  // namespace ostrel::chat
