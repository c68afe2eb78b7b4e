#pragma once
// Cleaning a title model's answer into a one-line title: fences removed, the
// first non-empty line kept, a "Title:" label stripped, quotes and
// punctuation trimmed from both ends. An answer that is a JSON object gives
// the text of its "title" member, cleaned the same way.
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::llm {

// Errors: "Session title model returned an empty title" (no usable line,
// "new chat", or a JSON object without a "title" text). A fence's language word is dropped with the fence, so an
// answer fenced as ```text gives the title inside, never "text". "Session
// title model echoed the title request": the answer repeats the request's
// JSON (a small model's echo), which is never a title.
std::expected<std::string, std::string> normalize_session_title_response(std::string_view raw);

}  // namespace ostrel::llm
