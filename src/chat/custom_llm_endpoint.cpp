#include "chat/custom_llm_endpoint.hpp"

namespace ostrel::chat {

std::expected<void, std::string> save_custom_llm_endpoint_impl(const ChatManager& manager,
                                                               std::optional<runtime::CustomLlmEndpoint> endpoint,
                                                               std::optional<std::string_view> api_key) {
  auto saved = runtime::save_custom_llm_endpoint(std::move(endpoint), api_key);
  if (saved) manager.clear_session_title_llm_service();
  return saved;
}

}  // namespace ostrel::chat
