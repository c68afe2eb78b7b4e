#pragma once
// Anthropic messages bodies of the one-shot calls (a text exchange, an image
// analysis) and the prompt-cache marks every Anthropic request carries.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/vision_input.hpp"

namespace ostrel::llm {

// {"type": "ephemeral"}
infra::Json anthropic_cache_control_value();

// Sets (or replaces) "cache_control" on an object; any other value is left alone.
void mark_anthropic_cache_control(infra::Json& value);

// A text block of the trimmed text, marked when `cacheable`; none for a blank text.
std::optional<infra::Json> anthropic_text_system_block(std::string_view text, bool cacheable);

// The messages block of one content block; none for a thinking block.
std::optional<infra::Json> anthropic_content_block_value(const ContentBlock& block);

infra::Json build_anthropic_text_payload(std::string_view model, std::string_view system, std::string_view user,
                                         std::uint32_t max_output_tokens);

// An image with base64 data goes inline (its MIME type, or "image/png"),
// any other by its URL.
infra::Json build_anthropic_multimodal_payload(std::string_view model, std::string_view instruction,
                                               const std::vector<VisionInput>& images, std::uint32_t max_output_tokens);

}  // namespace ostrel::llm
