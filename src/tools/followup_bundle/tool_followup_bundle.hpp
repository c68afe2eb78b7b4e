#pragma once
// The follow-up bundle of a tool result: a folder
// `<session>/tool_bundles/<request>/<call>/` with the result's data in a
// primary file, sidecars (an image analysis's continuation state), a short
// "summary.md" and a "manifest.json" that names them all by their "@session/"
// references, so the model can recover exact data whatever the context
// payload shows. Three representations: an images analysis, a generic MCP
// result, anything else. Files are written in place; the manifest last, so a
// folder without one is incomplete.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"
#include "tools/followup_bundle/bundle_file_content.hpp"
#include "tools/tool_results/artifact_persist.hpp"

namespace ostrel::tools::tool_followup_bundle {

using WrittenToolFollowupBundle = tools::WrittenToolFollowupBundle;

std::expected<WrittenToolFollowupBundle, std::string> write_tool_followup_bundle(
    const runtime::ToolSessionState& session, std::string_view request_id, std::uint32_t step,
    const llm::ToolUseRequest& call, const infra::Json& result, const infra::Json& payload);

// For an object payload: the bundle's references at the top level (set or
// replaced) and in its `result_summary` (added where missing; the recovery
// entry replaced). Anything else is left alone.
void augment_tool_result_payload_with_followup_bundle(infra::Json& payload, const WrittenToolFollowupBundle& bundle);

}  // namespace ostrel::tools::tool_followup_bundle
