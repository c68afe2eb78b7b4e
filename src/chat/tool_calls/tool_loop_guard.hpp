#pragma once
// Refuses a call whose identical predecessor failed twice in a row within one
// turn. The tool-call phase asks before a call runs; the step loop records
// each finished call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "llm/step_result.hpp"

namespace ostrel::chat {

// Guard key -> consecutive failures of that call (present only while >= 1).
using ToolLoopFailures = std::unordered_map<std::string, std::uint64_t>;
using ErrorTextOfResult = std::function<std::optional<std::string>(const infra::Json&)>;

// "<name>|<key>": the name trimmed and in lower case, the key the tool's
// hooks give (`ToolHooks::loop_guard_key`, the tool found by that name in any
// case) or else the whole input.
std::string loop_guard_key_for_tool(const llm::ToolUseRequest& call, const ToolHandlers* tools = nullptr);

std::optional<infra::Json> tool_loop_guard_block_result(const ToolLoopFailures& failures,
                                                        const llm::ToolUseRequest& call,
                                                        const ToolHandlers* tools = nullptr);

void tool_loop_guard_record_result(ToolLoopFailures& failures, const llm::ToolUseRequest& call,
                                   const infra::Json& result, bool failed, const ErrorTextOfResult& error_text,
                                   const ToolHandlers* tools = nullptr);

}  // namespace ostrel::chat
