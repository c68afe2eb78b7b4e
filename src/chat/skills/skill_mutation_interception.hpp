#pragma once
// Calls of the "skills" tool that create or update a skill are rewritten
// before they run: fork context added, the attempt numbered and the draft
// announced. The arguments otherwise stay as the model sent them, so the
// tool's own repair reports what it repaired. A change its action refuses
// before drafting goes on untouched and unannounced. The skills turn feature
// records how each rewritten call ended.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_app.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct SkillMutationInterceptTrace {
  std::string action;                // "create" or "update"
  std::optional<std::string> skill;  // the fork name, else the name
};

struct SkillMutationInterception {
  llm::ToolUseRequest tool_use;
  std::optional<SkillMutationInterceptTrace> trace;  // absent: the model's call, unchanged
};

SkillMutationInterception intercept_skill_mutation_tool_use(ChatApp& app, runtime::SessionState& session,
                                                            const std::vector<llm::AnthropicMessage>& messages,
                                                            std::string_view request_id, std::uint32_t step,
                                                            const llm::ToolUseRequest& tool_use);

void record_skill_mutation_intercept_outcome(runtime::SessionState& session, std::string_view request_id,
                                             std::uint32_t step, const SkillMutationInterceptTrace& trace,
                                             const infra::Json& result, bool is_error);

// The same call id always gets the same number; numbers start at 1 per request.
std::uint32_t next_skill_operation_attempt_seq(runtime::SessionState& session, std::string_view request_id,
                                               std::string_view tool_call_id);

}  // namespace ostrel::chat
