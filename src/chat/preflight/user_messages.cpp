/*
 * Answers questions about a turn by scanning its messages, mostly from the newest back. Two
 * message shapes are read: request messages with plain content and attachments, and conversation
 * messages made of content blocks. Nothing is changed or kept between calls, and absence is
 * reported as null, none or a fallback value, not as an error.
 */
#include "chat/preflight/user_messages.hpp"

#include <algorithm>
#include <ranges>

#include "chat/attachments/attachment_naming.hpp"
#include "chat/attachments/image_attachments.hpp"
#include "documents/document_scope.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/memory_tokenizer.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {
namespace {

bool is_image_like_attachment(const app::ChatAttachmentInput& attachment) {
  return remote_image_url_from_attachment(attachment).has_value() || is_supported_image_attachment(attachment);
}

bool is_follow_up(std::string_view text) {
  return documents::document_scope::is_referential_follow_up_text(text) ||
         documents::document_scope::is_scope_refinement_follow_up_text(text);
}

// The first text block of the message, trimmed; none when there is none or it is blank.
std::optional<std::string> first_user_text(const llm::AnthropicMessage& message) {
  // Only the first text block is looked at: if it is blank, the message counts as having no text
  // even when a later block has some.
  const auto* text = first_text_block(message);
  if (text == nullptr) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

const std::string* first_text_block(const llm::AnthropicMessage& message) {
  for (const auto& block : message.content)
    if (const auto* text = std::get_if<llm::TextBlock>(&block)) return &text->text;
  return nullptr;
}

const app::ChatMessageInput* latest_user_message(const std::vector<app::ChatMessageInput>& messages) {
  // The pointer returned leads into the caller's vector, so it holds only as long as that vector
  // lives and is not resized.
  for (const auto& message : std::views::reverse(messages))
    if (message.role == "user") return &message;
  return nullptr;
}

std::optional<std::string> focus_user_text(const std::vector<llm::AnthropicMessage>& conversation) {
  // Messages without usable text are left out here, so the "latest" text below may come from an
  // older message than the last user message.
  std::vector<std::string> texts;
  for (const auto& message : conversation)
    if (message.role == "user")
      if (auto text = first_user_text(message)) texts.push_back(std::move(*text));
  if (texts.empty()) return std::nullopt;
  const auto& latest = texts.back();
  if (!is_follow_up(latest)) return latest;
  // Skips the newest text, already known to be a follow-up. With "compare A and B", "继续", "figure
  // 2" the walk passes "继续" and returns "compare A and B".
  for (const auto& earlier : std::views::reverse(texts) | std::views::drop(1))
    if (!is_follow_up(earlier)) return earlier;
  return latest;
}

std::string resolve_active_problem_tag(const std::optional<std::string>& focus_text) {
  if (!focus_text) return "general";
  return infra::infer_problem_tag(*focus_text);
}

std::optional<std::size_t> latest_turn_image_only_upload_count(const std::vector<app::ChatMessageInput>& messages) {
  const app::ChatMessageInput* latest = latest_user_message(messages);
  // The test for empty attachments is needed because all_of is true for an empty list, which would
  // report a blank message as an upload of 0 images.
  if (!latest || !infra::is_all_whitespace(latest->content) || latest->attachments.empty()) return std::nullopt;
  if (!std::ranges::all_of(latest->attachments, is_image_like_attachment)) return std::nullopt;
  return latest->attachments.size();
}

UserAttachmentCounts count_user_attachments_for_repair_logging(const std::vector<app::ChatMessageInput>& messages) {
  UserAttachmentCounts counts;
  for (const auto& message : messages) {
    if (message.role != "user") continue;
    counts.attachments += message.attachments.size();
    // Counts a subset of the same attachments, so this number never exceeds the total: three files
    // with one package give 3 and 1.
    counts.skill_package_like += std::ranges::count_if(message.attachments, attachment_looks_like_skill_package);
  }
  return counts;
}

std::string mcp_visibility_query_from_messages(const std::vector<app::ChatMessageInput>& messages) {
  // A full pass over user messages comes first, so an old user text wins over a newer assistant
  // text. The second loop is reached only when no user message has any.
  for (const auto& message : std::views::reverse(messages)) {
    auto content = infra::trim_whitespace(message.content);
    if (infra::equals_ignore_ascii_case(message.role, "user") && !content.empty()) return std::string(content);
  }
  for (const auto& message : std::views::reverse(messages))
    if (auto content = infra::trim_whitespace(message.content); !content.empty()) return std::string(content);
  return {};
}

}  // namespace ostrel::chat
