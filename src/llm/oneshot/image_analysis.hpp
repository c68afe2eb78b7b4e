#pragma once
// A compact text description of a batch of images by the multimodal role:
// one request with every image, resent after 1 and 2 seconds only while the
// provider reports a rate limit or an exhausted quota.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"
#include "llm/vision_input.hpp"

namespace ostrel::llm {

// The answer trimmed. Errors: "No image inputs provided for multimodal
// analysis", the Gemini builders' errors, the IMAGE_ANALYSIS_RETRYABLE_ERROR
// text after the third rate-limited attempt, "Image analysis API error
// <status>: <body>", "Image analysis model returned empty content".
std::expected<std::string, std::string> analyze_images(const LlmService& service, std::string_view result_id,
                                                       std::string_view instruction,
                                                       const std::vector<VisionInput>& images,
                                                       const std::stop_token& stop = {});

}  // namespace ostrel::llm
