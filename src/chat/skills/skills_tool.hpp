#pragma once
// The executor of the model-facing `skills` tool: the arguments repaired and
// read, a fresh registry and discovery on every call, the exact action
// dispatched after its checks. `list`, `read_resource` and
// `materialize_resource` run here; every other action answers the tool's
// structured "SKILLS_ACTION_NOT_AVAILABLE" error naming the action, after
// the same checks, until its handler exists.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

class ChatManager;

// One call. The session state is the request's working copy of the whole
// session state (loaded skills, caches, handles): the resource actions
// change it, the caller saves it.
struct SkillsToolCall {
  ChatManager& manager;
  std::string_view session_id;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::uint32_t step = 0;
  runtime::SessionState& session;
  const infra::Json& input;
};

std::expected<infra::Json, std::string> tool_skills(const SkillsToolCall& call);

}  // namespace ostrel::chat
