#pragma once
// The executor of the model-facing `skills` tool: the arguments repaired and
// read, a fresh registry and discovery on every call, the exact action
// dispatched after its checks to the action's handler, whose result or
// error is the tool's, unchanged. Install and its preview resolve their
// source before anything else is looked at.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "llm/tool_definition.hpp"
#include "runtime/session_state.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skills_input.hpp"

namespace ostrel::chat {

class ChatManager;
struct ToolCallContext;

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
  // The tool call itself, for the calls a run makes through other tools; none when called directly.
  const ToolCallContext* context = nullptr;
};

std::expected<infra::Json, std::string> tool_skills(const SkillsToolCall& call);

// For a create or an update with a name: what its action refuses before
// anything is drafted or asked (a fork of a system capability, a fork without
// a change scope, an unknown skill to update, ...). The arguments as read.
std::optional<std::string> skill_mutation_refusal(const skills::SkillManager& manager, const skills::SkillsArgs& args);

// Registers the executor under `definition`. A handler is given only the
// tool part of the session state; the executor works on the whole state: the
// stored state with the call's tool part laid over it. The tool part goes
// back to the call, the skill part (loaded skills, caches, resource states)
// back to the session store under its lock.
void register_skills_tool(ToolHandlers& handlers, llm::ToolDefinition definition);

// The skill part of a session state (loaded skills, the cached documents and
// resource contents, the resource states) copied over another state's.
void copy_skill_session_state(const runtime::SessionState& from, runtime::SessionState& to);

// After a skills call: the turn's own copy of the session takes the skill part
// the call published, so storing the turn's copy keeps what the call recorded.
void adopt_published_skill_session_state(ChatManager& manager, std::string_view session_id,
                                         runtime::SessionState& turn_session);

}  // namespace ostrel::chat
