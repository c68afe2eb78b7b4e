#pragma once
// The session-title prompt, the same for every wire format (the image
// analysis texts are with VisionInput). Pure functions.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::llm {

// "zh" for zh / zh-cn / zh-hans, "ja" for ja / ja-jp (trimmed, ASCII case
// folded), "en" for anything else.
std::string_view normalize_session_title_ui_language(std::string_view ui_language);

struct PromptTexts {
  std::string system;
  std::string user;
};

// The system text asks for a title in the interface language; the user text
// is a compact JSON object with the attachment labels, the first message
// (trimmed, cut to 1600 characters plus "..."), the target language name and
// the language code.
PromptTexts build_session_title_prompt(std::string_view content, const std::vector<std::string>& attachment_labels,
                                       std::string_view ui_language);

}  // namespace ostrel::llm
