#pragma once
// What turn preparation reads of the request's messages: the latest user
// message, the text the turn is about, an upload of images only, attachment
// counts and the text that ranks MCP servers.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/chat_request.hpp"
#include "llm/conversation.hpp"

namespace ostrel::chat {

// The latest message whose role is exactly "user"; null without one.
const app::ChatMessageInput* latest_user_message(const std::vector<app::ChatMessageInput>& messages);

// The message's first text block as written; none without one.
const std::string* first_text_block(const llm::AnthropicMessage& message);

// The latest user text, unless it only points back ("继续", "figure 2") or
// widens the scope ("also check US"): then the most recent user text that
// stands on its own, falling back to the latest.
std::optional<std::string> focus_user_text(const std::vector<llm::AnthropicMessage>& conversation);

// Never empty: "general" without a text.
std::string resolve_active_problem_tag(const std::optional<std::string>& focus_text);

// The number of images when the latest user message has no text and only image attachments.
std::optional<std::size_t> latest_turn_image_only_upload_count(const std::vector<app::ChatMessageInput>& messages);

struct UserAttachmentCounts {
  std::size_t attachments = 0;
  std::size_t skill_package_like = 0;
  bool operator==(const UserAttachmentCounts&) const = default;
};
UserAttachmentCounts count_user_attachments_for_repair_logging(const std::vector<app::ChatMessageInput>& messages);

// The latest non-blank user content (role compared ignoring case), else the
// latest non-blank content of any role, else "".
std::string mcp_visibility_query_from_messages(const std::vector<app::ChatMessageInput>& messages);

}  // namespace ostrel::chat
