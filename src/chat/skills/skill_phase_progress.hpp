#pragma once
// One phase of a skill operation as a "chat:progress" item, and the refresh
// of the session's skill-authoring assist record after a skill was written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_app.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct SkillPhase {
  std::string_view request_id;
  std::uint32_t step = 0;
  std::string_view tool_call_id;
  std::string_view status;  // "executing", "completed", ...
  std::string_view action;
  std::optional<std::string_view> skill_label;
  std::string_view phase;  // "draft_payload", ...
  std::optional<infra::Json> extra_args;
  std::optional<infra::Json> result;
  std::optional<std::uint32_t> attempt_seq;
};

// The item's args are "action", "phase" and the trimmed skill, the extra
// args over them, then the skill progress metadata (origin "mutation", the
// request as scope, the call as attempt, role "stage", family "package" for
// an install and "mutation" otherwise). Its call id is "{tool_call_id}::{phase}".
void emit_skill_phase_progress(ChatApp& app, const SkillPhase& phase);

// After a successful create or update through the skills tool, the assist
// record names the written skill (when it is a valid name), counts 3 and keeps
// its flag.
void refresh_skill_authoring_assist_after_skill_mutation(runtime::SessionState& session,
                                                         const llm::ToolUseRequest& tool_use,
                                                         const infra::Json& result, bool is_error);

// The lower-cased skill name a text holds once trimmed of blanks and of
// punctuation at both ends, when it is a valid name.
std::optional<std::string> extract_skill_name_candidate(std::string_view text);

}  // namespace ostrel::chat
