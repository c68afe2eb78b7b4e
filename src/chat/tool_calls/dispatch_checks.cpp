/*
 * Decides whether a tool name is enabled for a request and words the refusals, with no state of
 * its own.
 */
#include "chat/tool_calls/dispatch_checks.hpp"

#include <fmt/core.h>


namespace ostrel::chat {

std::expected<void, std::string> ensure_tool_enabled_for_request(std::string_view name,
                                                                 const std::set<std::string>& enabled) {
  // The set's default ordering has no lookup by string view, hence the temporary string.
  if (enabled.contains(std::string(name))) return {};
  return std::unexpected(fmt::format("TOOL_DISABLED: '{}'", name));
}

std::string scheduled_run_refusal(std::string_view name) {
  return fmt::format("Tool '{}' is disabled during unattended scheduled runs to avoid recursive scheduled tasks.",
                     name);
}

}  // namespace ostrel::chat
