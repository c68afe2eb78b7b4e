#pragma once
// The `python` tool: "probe" reports the session's runtime and the host's
// python, "ensure" prepares the session runtime (approval first), and "run"
// runs one script named by a path handle: the script and working folder
// checked against the run scope, the run policy and its approval, the runtime
// resolved (and prepared when it must be), the arguments and declared
// outputs, the run itself, at most one missing-import repair with one rerun,
// and the result object. A refusal is the tool's value; a failed run is an
// error text holding the whole JSON object.
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "tools/python/skill_python_context.hpp"

namespace ostrel::chat {

struct PythonToolInternalOptions {
  // The loaded skill a script belongs to (the skills tool's run_script).
  std::optional<tools::SkillPythonContext> skill_context;
  // Variables for the script; every name, trimmed, starts with "OSTREL_SKILL_".
  std::map<std::string, std::string> extra_env;
};

std::expected<infra::Json, std::string> tool_python_with_internal_options(const ToolCallContext& context,
                                                                          const infra::Json& arguments,
                                                                          const PythonToolInternalOptions& options);

void register_python_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
