#include "chat/custom_llm_endpoint.hpp"

#include "llm/model_context_length.hpp"

namespace ostrel::chat {

std::expected<void, std::string> save_custom_llm_endpoint_impl(const ChatManager& manager,
                                                               std::optional<runtime::CustomLlmEndpoint> endpoint,
                                                               std::optional<std::string_view> api_key) {
  const std::optional<std::string> base_url = endpoint ? std::optional(endpoint->base_url) : std::nullopt;
  auto saved = runtime::save_custom_llm_endpoint(std::move(endpoint), api_key);
  if (!saved) return saved;
  manager.clear_session_title_llm_service();
  if (base_url) llm::forget_endpoint_context_windows(*base_url);
  return saved;
}

}  // namespace ostrel::chat
