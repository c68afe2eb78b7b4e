/*
 * Keeps a count of consecutive failures per call key in a map the caller owns, and gives a ready
 * error result for a call whose count has reached the limit. Checking and recording both build the
 * key with `loop_guard_key_for_tool`, so the two steps need the same call and the same `tools`;
 * otherwise a failure is filed under one key and looked up under another. One success erases the
 * key, and counting starts afresh.
 */
#include "chat/tool_calls/tool_loop_guard.hpp"

#include <fmt/format.h>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

// The check comes before the call, so after failures 1 and 2 the third identical attempt is the
// first one refused.
constexpr std::uint64_t failures_before_block = 2;

std::string normalized_tool_name(const llm::ToolUseRequest& call) {
  return infra::ascii_lowercase(infra::trim_whitespace(call.name));
}

const ToolHooks* guard_hooks(const llm::ToolUseRequest& call, const ToolHandlers* tools) {
  return tool_hooks(tools, infra::trim_whitespace(call.name));
}

}  // namespace

std::string loop_guard_key_for_tool(const llm::ToolUseRequest& call, const ToolHandlers* tools) {
  auto name = normalized_tool_name(call);
  if (const ToolHooks* hooks = guard_hooks(call, tools); hooks && hooks->loop_guard_key)
    return fmt::format("{}|{}", name, hooks->loop_guard_key(call.input));
  // Json keeps object keys sorted, so the argument order the model chose does not matter.
  return fmt::format("{}|{}", name, infra::json_dump(call.input));
}

std::optional<infra::Json> tool_loop_guard_block_result(const ToolLoopFailures& failures,
                                                        const llm::ToolUseRequest& call, const ToolHandlers* tools) {
  if (failures.empty()) return std::nullopt;
  auto found = failures.find(loop_guard_key_for_tool(call, tools));
  if (found == failures.end() || found->second < failures_before_block) return std::nullopt;
  const ToolHooks* hooks = guard_hooks(call, tools);
  // A missing tool, an unset hook and a hook that returns none all end in the common hint below.
  const std::optional<std::string> own_hint =
      hooks && hooks->loop_guard_hint ? hooks->loop_guard_hint(call.input) : std::nullopt;
  return infra::Json{
      {"error", "TOOL_LOOP_GUARD_BLOCKED"},
      {"reason", fmt::format("blocked repeated failing tool call after {} consecutive failures", found->second)},
      {"retryable", false},
      {"hint", own_hint.value_or("Try a different tool or adjust arguments instead of repeating the same failing call.")},
  };
}

void tool_loop_guard_record_result(ToolLoopFailures& failures, const llm::ToolUseRequest& call,
                                   const infra::Json& result, bool failed, const ErrorTextOfResult& error_text,
                                   const ToolHandlers* tools) {
  auto key = loop_guard_key_for_tool(call, tools);
  // One sign of failure is enough, so a call with `failed` false still counts when its result
  // carries an error. `error_text` may be empty and is tested first, because calling an empty
  // std::function throws.
  bool call_failed = envelope_status_from_result(result, failed) == "error" || (error_text && error_text(result).has_value()) ||
                     mcp::mcp_result_has_error(result);
  // A key not yet in the map is inserted as 0 and raised to 1, so no zero count is ever stored
  // here.
  if (call_failed)
    ++failures[key];
  else
    failures.erase(key);
}

}  // namespace ostrel::chat
