#pragma once
// Switching the service region (the `set_auth_env` command): the region
// table, the saved preference, the skill hub's listing cache and the built-in
// MCP servers (both through `runtime/upward_slots.hpp` until those areas
// exist), and the cached session-title service.
#include <expected>
#include <string>
#include <string_view>

#include "chat/chat_manager.hpp"

namespace ostrel::main {

// Fails with "Invalid auth env: {env}" (nothing changes) or with the
// preferences' save error (the region has already changed). A failed rewrite
// or bootstrap of the built-in servers is logged and the switch succeeds.
std::expected<void, std::string> set_auth_env_impl(const chat::ChatManager& manager, std::string_view env);

}  // namespace ostrel::main
