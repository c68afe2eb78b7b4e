#pragma once
// The bodies of the small non-streaming "/chat/completions" calls: a system
// and a user text (titles, classifiers, reviews) and image analysis. Keys in
// ascending order; texts are sent unchanged, also when empty.
#include <cstdint>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/vision_input.hpp"

namespace ostrel::llm {

inline constexpr std::uint32_t session_title_max_tokens = 32;

// {"max_tokens", "messages": [system, user], "model", "stream": false}.
infra::Json build_openai_text_payload(std::string_view model, std::string_view system_text,
                                      std::string_view user_text, std::uint32_t max_tokens);

// The text body of the built title prompt, limited to 32 output tokens.
infra::Json build_openai_session_title_payload(std::string_view model, std::string_view system_text,
                                               std::string_view user_text);

// The preprocessor instruction as the system text; the user content is the
// (already built) user prompt as a text part, then one image part per input:
// a data URL for base64 bytes ("image/png" when the type is unknown), else
// the input's URL unchanged.
infra::Json build_openai_multimodal_payload(std::string_view model, std::string_view user_prompt,
                                            const std::vector<VisionInput>& images, std::uint32_t max_tokens);

}  // namespace ostrel::llm
