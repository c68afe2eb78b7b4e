#pragma once
// Texts turn preparation writes itself: the reply to an upload of images
// without a question, and additions to the system prompt.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::chat {

// `language` is the reply language code: "cn", "ja", anything else English.
std::string build_image_only_upload_response(std::string_view language, const std::optional<std::string>& user_name,
                                             std::size_t image_count);

// Appends the trimmed addendum after one empty line, unless it is blank or
// the prompt holds it already.
void append_system_prompt_addendum(std::string& prompt, std::string_view addendum);

}  // namespace ostrel::chat
