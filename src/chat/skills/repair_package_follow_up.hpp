#pragma once
// The repair flow of a skill package: a warning when the interface announced
// the flow but the request came without its context, moving "@package" and
// the turn's flow context onto a package the skills tool repaired, and
// unloading system skills a session still holds.
#include <optional>
#include <string_view>
#include <vector>

#include "app/chat_request.hpp"
#include "skills/skill_manager.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

void log_missing_repair_flow_context_after_submit(std::string_view request_id, std::string_view session_id,
                                                  const std::vector<app::ChatMessageInput>& messages,
                                                  const std::optional<app::ChatFlowExpectation>& expectation,
                                                  const std::optional<app::ChatFlowContext>& flow_context);

// After a successful "repair_package" call of the skills tool whose repaired
// file exists: "@package" points at it (when the call named "@package" or the
// turn is a repair flow) and a repair flow's context follows it.
void sync_repair_package_follow_up_state(runtime::SessionState& session,
                                         std::optional<app::ChatFlowContext>& flow_context,
                                         const llm::ToolUseRequest& tool_use, const infra::Json& result,
                                         bool is_error);

void prune_system_skills_from_session(const skills::SkillManager& skills, runtime::SessionState& session);

}  // namespace ostrel::chat
