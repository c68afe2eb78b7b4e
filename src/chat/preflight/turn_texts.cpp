/*
 * Builds the ready-made reply to an image-only upload in one of three languages, and extends a
 * system prompt in place without repeating text it already holds.
 */
#include "chat/preflight/turn_texts.hpp"

#include <fmt/format.h>

#include "infra/text/utf8.hpp"

namespace ostrel::chat {

std::string build_image_only_upload_response(std::string_view language, const std::optional<std::string>& user_name,
                                             std::size_t image_count) {
  // A name of only whitespace counts as no name, so the reply never opens with a bare comma.
  auto name = user_name ? infra::trim_whitespace(*user_name) : std::string_view();
  if (language == "cn")
    return name.empty() ? "我看到了你上传的图片。你想让我怎么帮你？"
                        : fmt::format("{}，我看到了你上传的图片。你想让我怎么帮你？", name);
  if (language == "ja")
    return name.empty() ? "画像を受け取りました。どうしてほしいですか？"
                        : fmt::format("{}さん、画像を受け取りました。どうしてほしいですか？", name);
  // Only the English wording follows the count: 2 gives "images" and "them", while 1, or 0, gives
  // "image" and "it".
  bool several = image_count >= 2;
  std::string_view noun = several ? "images" : "image";
  std::string_view pronoun = several ? "them" : "it";
  if (name.empty()) return fmt::format("I see the {}. What would you like me to do with {}?", noun, pronoun);
  return fmt::format("{}, I see the {}. What would you like me to do with {}?", name, noun, pronoun);
}

void append_system_prompt_addendum(std::string& prompt, std::string_view addendum) {
  auto trimmed = infra::trim_whitespace(addendum);
  // This is a plain substring search, so an addendum found inside a longer sentence also counts as
  // present.
  if (trimmed.empty() || prompt.find(trimmed) != std::string::npos) return;
  // Ends an unfinished last line first, so that the next newline makes the empty line: "a" plus
  // "b" becomes "a\n\nb".
  if (!prompt.ends_with('\n')) prompt += '\n';
  prompt += '\n';
  prompt += trimmed;
}

}  // namespace ostrel::chat
