/*
 * Builds the two texts of a title request: the raw interface language is folded to one of three
 * codes, the code picks an English language name, and both go into the prompt. The system text
 * holds the instruction and the user text holds the data as JSON, so the user's message stays a
 * quoted value apart from the instruction.
 */
#include "llm/oneshot/oneshot_prompts.hpp"

#include <fmt/format.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "llm/tool_result_truncation.hpp"

namespace ostrel::llm {

namespace {

constexpr std::size_t kTitleMessageChars = 1600;

// Expects a code that is already folded; a raw "zh-CN" would fall through to English.
std::string_view target_language_name(std::string_view code) {
  if (code == "zh") return "Simplified Chinese";
  if (code == "ja") return "Japanese";
  return "English";
}

}  // namespace

std::string_view normalize_session_title_ui_language(std::string_view ui_language) {
  auto code = infra::ascii_lowercase(infra::trim_whitespace(ui_language));
  // The returned views point at literals, so they outlive the lowercased local copy.
  if (code == "zh" || code == "zh-cn" || code == "zh-hans") return "zh";
  if (code == "ja" || code == "ja-jp") return "ja";
  return "en";
}

PromptTexts build_session_title_prompt(std::string_view content, const std::vector<std::string>& attachment_labels,
                                       std::string_view ui_language) {
  auto code = normalize_session_title_ui_language(ui_language);
  auto language = target_language_name(code);
  PromptTexts prompt;
  prompt.system = fmt::format(
      "You generate ultra-concise chat session titles. Infer the user's first-message intent; do not copy the full "
      "request. Output only the title: no markdown, quotes, punctuation, or explanation. Write the title in {}, "
      "matching the app UI language even if the user's message uses another language. Prefer a compact noun phrase "
      "such as \"会话命名\", \"登录修复\", or \"Patent Review\".",
      language);
  // normalize_session_title_response looks for the quoted keys first_user_message and
  // target_title_language to detect an echoed request, so renaming either here disables that
  // check.
  infra::Json user = {
      {"attachments", attachment_labels},
      {"first_user_message", truncate_for_budget(infra::trim_whitespace(content), kTitleMessageChars)},
      {"target_title_language", language},
      {"ui_language", code},
  };
  prompt.user = infra::json_dump(user);
  return prompt;
}

}  // namespace ostrel::llm
