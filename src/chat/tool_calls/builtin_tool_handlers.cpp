/*
 * Assembles the set of built-in tools and answers hook lookups for a tool name. One function
 * builds a fresh set around the process state it is given; another keeps a single shared set, and
 * the lookup falls back on that one when the caller's own registrations have nothing to offer.
 */
#include "chat/tool_calls/builtin_tool_handlers.hpp"

#include "chat/ask/ask_tool.hpp"
#include "chat/exec/exec_tool.hpp"
#include "chat/files/files_tool.hpp"
#include "chat/images/images_tool.hpp"
#include "chat/managed_runtime/runtime_tool.hpp"
#include "chat/mcp/mcp_tool.hpp"
#include "chat/office/office_tool.hpp"
#include "chat/python/python_tool.hpp"
#include "chat/report/report_tool.hpp"
#include "chat/scheduler/scheduler_tool.hpp"
#include "chat/skills/skills_tool.hpp"
#include "chat/tool_calls/builtin_tool_definition.hpp"
#include "chat/stat/stat_tool.hpp"
#include "chat/tool_result_read/tool_result_read_tool.hpp"
#include "chat/user/user_tool.hpp"
#include "chat/web_fetch/web_fetch_tool.hpp"

namespace ostrel::chat {

ToolHandlers builtin_tool_handlers(std::shared_ptr<tools::ExecRuntimeState> processes) {
  ToolHandlers handlers;
  register_web_fetch_tool(handlers);
  register_files_tool(handlers);
  register_office_tool(handlers);
  // Skills is the one tool here whose definition is passed in by this function; the other calls
  // hand over no definition.
  register_skills_tool(handlers, builtin_tool_definition({.file = "skills.json"}));
  register_mcp_tool(handlers);
  register_python_tool(handlers);
  register_runtime_tool(handlers);
  register_exec_tool(handlers, std::move(processes));
  // The ask tool reaches the user through the question exchange.
  register_ask_tool(handlers);
  register_scheduler_tool(handlers);
  register_user_tool(handlers);
  register_images_tool(handlers);
  register_stat_tool(handlers);
  register_report_tool(handlers);
  register_tool_result_read_tool(handlers);
  return handlers;
}

// Built on the first call and then shared for the life of the program; initialisation of a
// function's static is thread-safe. It holds no process state, so it serves for looking up what
// tools declare, not for running them.
const ToolHandlers& builtin_tool_registrations() {
  static const ToolHandlers registrations = builtin_tool_handlers(nullptr);
  return registrations;
}

// A registration whose hooks are all empty counts as having none, so the built-in hooks still
// apply to it. Callers must be ready for null when neither set knows the name.
const ToolHooks* tool_hooks(const ToolHandlers* registered, std::string_view name, ToolNameMatch match) {
  if (registered)
    if (const ToolHooks* own = registered->hooks(name, match); own && !own->empty()) return own;
  return builtin_tool_registrations().hooks(name, match);
}

}  // namespace ostrel::chat
