#pragma once
// The `user` tool: who the user is ("get": the signed-in profile, else the
// name saved in the preferences) and the name the user wants to be called by
// ("set": saved in the preferences).
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "chat/tool_calls/tool_registry.hpp"
#include "infra/text/json.hpp"
#include "telemetry/runtime.hpp"

namespace ostrel::chat {

using SignedInProfileSource = std::function<std::optional<telemetry::AuthorizedUserProfile>()>;

// Arguments {"mode": "get"|"set", "name"?} or ["get"|"set", name|null]. Failures
// are plain texts: the reader's message, "name is required for set mode",
// "Unknown user mode: <mode>", or the preferences' own error.
std::expected<infra::Json, std::string> tool_user(
    const infra::Json& arguments, const SignedInProfileSource& signed_in_profile = telemetry::get_authorized_user_profile);

// Puts the `user` tool into the handlers.
void register_user_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
