/*
 * Fills the dispatcher's table with placeholder handlers that answer each listed tool name with a
 * structured error, so a call to one fails with a readable message instead of going on to the MCP
 * path.
 */
#include "chat/tool_dispatch/pending_executors.hpp"

#include <array>
#include <string>

#include <fmt/core.h>

#include "chat/tool_dispatch/tool_dispatcher.hpp"
#include "tools/tools_runtime/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

constexpr std::array<std::string_view, 8> pending_names{"office", "skills",    "python",    "report",
                                                        "images", "web_fetch", "scheduler", "stat"};

}  // namespace

std::span<const std::string_view> pending_executor_names() { return pending_names; }

std::string pending_executor_error(std::string_view name) {
  return tools::structured_runtime_error_with_extra(
      "TOOL_NOT_AVAILABLE", fmt::format("The '{}' tool is not available in this build.", name),
      "Continue with the other available tools, or tell the user this capability is not available.",
      infra::Json{{"tool_name", std::string(name)}});
}

// Registration replaces any handler already under the name, so this must run before the real
// executors register.
void register_pending_executors() {
  for (auto name : pending_names)
    tool_handlers().register_tool(std::string(name),
                                  [name](const ToolCallContext&) -> std::expected<infra::Json, std::string> {
                                    // The captured view stays valid for as long as the handler
                                    // lives because it points at a string literal.
                                    return std::unexpected(pending_executor_error(name));
                                  });
}

}  // namespace ostrel::chat
