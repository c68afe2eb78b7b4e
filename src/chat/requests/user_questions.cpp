#include "chat/requests/user_questions.hpp"

namespace ostrel::chat {

std::expected<app::AskResult, std::string> request_ask_response(ChatApp&, ChatManager&, std::string_view,
                                                                std::string_view, std::string_view,
                                                                std::optional<std::vector<app::AskOption>>,
                                                                std::optional<std::string>) {
  return std::unexpected(std::string("Ask cancelled"));
}

}  // namespace ostrel::chat
