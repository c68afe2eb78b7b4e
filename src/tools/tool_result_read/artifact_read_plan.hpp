#pragma once
// Where the exact data of a stored tool result lives: the read request that
// re-reads it exactly, following earlier read-back results (artifacts of
// `tool_result_read` calls) to the artifact they read. Each artifact is
// visited at most once per search, so a cycle of read-back results ends
// without a plan. Never fails: anything unreadable yields no plan.
#include <optional>
#include <string_view>

#include "runtime/session_state.hpp"
#include "tools/tool_results/preferred_read_request.hpp"

namespace ostrel::tools {

std::optional<ToolResultPreferredReadRequest> resolve_exact_read_plan_for_artifact(
    const runtime::ToolSessionState& session, std::string_view artifact_ref);

}  // namespace ostrel::tools
