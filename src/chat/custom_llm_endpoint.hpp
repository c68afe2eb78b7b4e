#pragma once
// The `save_custom_llm_endpoint` command: the endpoint and its key go to the
// preferences (the key to the credential store only), and a saved change
// drops the cached session-title service so the next title uses it, and
// forgets what was learned of the endpoint's context windows (its server may
// have been restarted with another), so the next turn asks again.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_manager.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {

// Fails with the preferences' error; the title service and the windows are kept then.
std::expected<void, std::string> save_custom_llm_endpoint_impl(const ChatManager& manager,
                                                               std::optional<runtime::CustomLlmEndpoint> endpoint,
                                                               std::optional<std::string_view> api_key);

}  // namespace ostrel::chat
