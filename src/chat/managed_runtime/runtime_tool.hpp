#pragma once
// The `runtime` tool: status, snapshot and dependency planning of the current
// session's managed Python runtime, and the five changes (uv bootstrap,
// managed CPython, session environment, dependency sync, rebuild from the
// recorded manifest), each behind the managed-runtime approval. A declined
// approval is the tool's successful result (the declined-approval payload).
// A change that succeeded stays a success when remembering the runtime trust
// afterwards fails: the result then carries a "warning".
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "chat/tool_calls/chat_tool_call.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

// The managed Python version of this start.
std::string default_runtime_python_version();

// The call's arguments: an object, or an array read by position.
struct RuntimeToolArgs {
  std::string action;
  std::optional<std::vector<std::string>> dependencies;
  std::optional<std::vector<std::string>> skill_dependencies;
  std::optional<std::string> python_version;

  static constexpr infra::RecordForm form{
      .name = "RuntimeToolArgs", .positional = true, .short_arrays = true, .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.optional("dependencies", r.dependencies);
    f.optional("skill_dependencies", r.skill_dependencies);
    f.optional("python_version", r.python_version);
  }
};

// The reader's description of the problem on failure. An array may leave out
// trailing optional fields.
std::expected<RuntimeToolArgs, std::string> read_runtime_tool_args(const infra::Json& input);

// Trimmed; the managed Python version when absent or blank.
std::string normalized_python_version(const std::optional<std::string>& version);

// RUNTIME_ARGS_INVALID when either list has an entry.
std::expected<void, std::string> validate_ensure_workspace_env_args(const std::vector<std::string>& dependencies,
                                                                    const std::vector<std::string>& skill_dependencies);

std::expected<infra::Json, std::string> tool_runtime(const infra::Json& input, const ChatToolCall& call);

// `tool_runtime` for one dispatched call.
std::expected<infra::Json, std::string> run_runtime_tool(const ToolCallContext& context);

// Puts the tool into the handlers under "runtime".
void register_runtime_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
