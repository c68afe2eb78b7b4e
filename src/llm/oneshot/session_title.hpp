#pragma once
// A short title for a new session: one request to the chat role (32 output
// tokens) with the title prompt, the answer cleaned into one line. The
// session id travels as the request's result id. Nothing is stored.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"

namespace ostrel::llm {

// Errors: "Session title API error <status>: <body>", "Session title model
// returned empty content" (OpenAI-compatible answer without text), "Session
// title returned empty content" (Gemini), "Session title model returned an
// empty title", or the Gemini URL builder's error.
std::expected<std::string, std::string> generate_session_title(const LlmService& service,
                                                                std::string_view session_id, std::string_view content,
                                                                const std::vector<std::string>& attachment_labels,
                                                                std::string_view ui_language,
                                                                const std::stop_token& stop = {});

}  // namespace ostrel::llm
