/*
 * Takes a set of arguments and passes it through the one hook of the called tool that applies,
 * returning it unchanged when the tool or that hook is missing.
 */
#include "chat/tool_calls/tool_progress_args.hpp"

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "skills/skill_progress.hpp"

namespace ostrel::chat {

infra::Json tool_progress_display_args(runtime::SessionState& session, std::string_view request_id,
                                       const llm::ToolUseRequest& call, std::string_view phase,
                                       const ToolHandlers* tools) {
  // The raw input stands in when the normalizer yields nothing. `args` is a separate value, so the
  // hook can reshape it and still read the untouched input through `call`.
  infra::Json args = skills::normalize_tool_progress_args(call.name, call.input, std::string_view("mutation")).value_or(call.input);
  const ToolHooks* hooks = tool_hooks(tools, call.name);
  if (!hooks || !hooks->progress_args) return args;
  return hooks->progress_args({.session = session, .request_id = request_id, .call = call, .phase = phase},
                              std::move(args));
}

infra::Json redact_shown_tool_args(const ToolHandlers* tools, std::string_view tool_name, infra::Json args) {
  const ToolHooks* hooks = tool_hooks(tools, tool_name);
  if (!hooks || !hooks->shown_args) return args;
  return hooks->shown_args(std::move(args));
}

}  // namespace ostrel::chat
