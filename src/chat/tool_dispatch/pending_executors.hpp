#pragma once
// Built-in tools whose executors are not part of this build yet. Each name
// answers a structured "TOOL_NOT_AVAILABLE" error until its executor
// registers itself under the same name (a test's handler replaces it too).
#include <span>
#include <string>
#include <string_view>

namespace ostrel::chat {

std::span<const std::string_view> pending_executor_names();

// The structured error a pending executor answers.
std::string pending_executor_error(std::string_view name);

// Registers every pending name in the dispatcher's table.
void register_pending_executors();

}  // namespace ostrel::chat
