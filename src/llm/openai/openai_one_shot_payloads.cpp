/*
 * Request bodies for single, non-streamed calls are assembled here. Each builder ends in
 * one_shot_body, which fixes the shape of one system and one user message, so the builders differ
 * only in their texts, token limit and user content.
 */
#include "llm/openai/openai_one_shot_payloads.hpp"

#include <fmt/core.h>

namespace ostrel::llm {

using infra::Json;

namespace {

// The contents are taken as JSON values, so the same shape serves a plain string and a list of
// parts.
Json one_shot_body(std::string_view model, Json system_content, Json user_content, std::uint32_t max_tokens) {
  return Json{{"max_tokens", max_tokens},
              {"messages", Json::array({Json{{"role", "system"}, {"content", std::move(system_content)}},
                                        Json{{"role", "user"}, {"content", std::move(user_content)}}})},
              {"model", model},
              {"stream", false}};
}

// Inline bytes win over a URL when an input has both. Bytes "QUJD" without a type become
// "data:image/png;base64,QUJD".
std::string image_url(const VisionInput& image) {
  if (!image.base64_data) return image.url;
  return fmt::format("data:{};base64,{}", image.mime_type.value_or("image/png"), *image.base64_data);
}

}  // namespace

Json build_openai_text_payload(std::string_view model, std::string_view system_text, std::string_view user_text,
                               std::uint32_t max_tokens) {
  return one_shot_body(model, system_text, user_text, max_tokens);
}

Json build_openai_session_title_payload(std::string_view model, std::string_view system_text,
                                        std::string_view user_text) {
  return build_openai_text_payload(model, system_text, user_text, session_title_max_tokens);
}

Json build_openai_multimodal_payload(std::string_view model, std::string_view user_prompt,
                                     const std::vector<VisionInput>& images, std::uint32_t max_tokens) {
  // The prompt part is added even without images, so the user content is a list in each case, with
  // the images after the text in input order.
  Json parts = Json::array({Json{{"type", "text"}, {"text", user_prompt}}});
  for (const VisionInput& image : images)
    parts.push_back(Json{{"type", "image_url"}, {"image_url", Json{{"url", image_url(image)}}}});
  return one_shot_body(model, kMultimodalSystemText, std::move(parts), max_tokens);
}

}  // namespace ostrel::llm
