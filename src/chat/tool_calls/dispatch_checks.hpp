#pragma once
// The checks every tool call passes before it is dispatched.
#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace ostrel::chat {

// "TOOL_DISABLED: '<name>'" unless the name is in the set exactly (same bytes,
// no trimming); an empty set refuses every name.
std::expected<void, std::string> ensure_tool_enabled_for_request(std::string_view name,
                                                                 const std::set<std::string>& enabled);

// "Tool '<name>' is disabled during unattended scheduled runs ..." for the
// scheduler in a verified scheduled run.
std::string scheduled_run_refusal(std::string_view name);

}  // namespace ostrel::chat
