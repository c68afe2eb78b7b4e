#pragma once
// Whether a failed non-stream post (the two texts of an LlmHttpError) is worth
// another try, for the embedding and the image-analysis calls, and the fixed
// machine-readable error of an image analysis that gave up on a rate or quota
// failure. Pure text tests; letters fold as ASCII only.
#include <string>
#include <string_view>

namespace ostrel::llm {

// "network_error" (any case); a status whose first word reads as an unsigned
// 16-bit number (one leading "+" allowed) of 408, 429 or 500..599; or a
// message naming a time-out, a reset or refused connection, or a service
// temporarily unavailable.
bool is_embedding_retryable_error(std::string_view status, std::string_view message);

// A status starting with "429" or naming "too many requests", or a message
// naming resource exhaustion, a rate limit or an exceeded/insufficient quota.
bool is_multimodal_retryable_error(std::string_view status, std::string_view message);

// "IMAGE_ANALYSIS_RETRYABLE_ERROR: " followed by a compact JSON object with
// sorted keys: error, message, reason, retryable, status, suggestion.
std::string build_multimodal_retryable_error_text(std::string_view status, std::string_view message);

}  // namespace ostrel::llm
