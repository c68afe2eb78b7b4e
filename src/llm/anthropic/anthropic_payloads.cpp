/*
 * Builds the JSON pieces of Anthropic messages requests: content blocks, prompt-cache marks, and
 * whole bodies for calls that do not stream. Both body builders prepare a content array and pass
 * it to one_shot_body, which gives them the same shape of one system block and one user message.
 * Conversation blocks are converted one by one, and a block that may not be sent yields no value.
 * Nothing here keeps state between calls.
 */
#include "llm/anthropic/anthropic_payloads.hpp"

#include <string>
#include <type_traits>

#include "infra/text/utf8.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

Json text_block(std::string_view text) { return Json{{"type", "text"}, {"text", std::string(text)}}; }

// Presence of base64 data decides, not its content: an empty but present string still gives an
// inline source.
Json image_block(const VisionInput& image) {
  if (image.base64_data) {
    return Json{{"type", "image"},
                {"source",
                 {{"type", "base64"}, {"media_type", image.mime_type.value_or("image/png")}, {"data", *image.base64_data}}}};
  }
  return Json{{"type", "image"}, {"source", {{"type", "url"}, {"url", image.url}}}};
}

Json one_shot_body(std::string_view model, std::string_view system, Json content, std::uint32_t max_output_tokens) {
  return Json{{"model", std::string(model)},
              {"max_tokens", max_output_tokens},
              {"stream", false},
              {"system", Json::array({text_block(system)})},
              {"messages", Json::array({Json{{"role", "user"}, {"content", std::move(content)}}})}};
}

}  // namespace

Json anthropic_cache_control_value() { return Json{{"type", "ephemeral"}}; }

void mark_anthropic_cache_control(Json& value) {
  if (value.is_object()) value["cache_control"] = anthropic_cache_control_value();
}

// The trimmed view points into `text`, but text_block copies it, so the result outlives the
// caller's buffer. For example "  hi \n" becomes a block with the text "hi".
std::optional<Json> anthropic_text_system_block(std::string_view text, bool cacheable) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  Json block = text_block(trimmed);
  if (cacheable) mark_anthropic_cache_control(block);
  return block;
}

std::optional<Json> anthropic_content_block_value(const ContentBlock& block) {
  return std::visit(
      [](const auto& b) -> std::optional<Json> {
        using Block = std::decay_t<decltype(b)>;
        // The alternative is picked at compile time. The last branch takes whatever is not named
        // before it and reads `payload`, so a new block type without that member fails to compile
        // here.
        if constexpr (std::is_same_v<Block, TextBlock>) {
          return text_block(b.text);
        } else if constexpr (std::is_same_v<Block, ThinkingBlock>) {
          // Only a signed block can go back; reasoning kept without one is never sent.
          if (!b.signature) return std::nullopt;
          return Json{{"type", "thinking"}, {"thinking", b.thinking}, {"signature", *b.signature}};
        } else if constexpr (std::is_same_v<Block, ToolUseBlock>) {
          return Json{{"type", "tool_use"}, {"id", b.id}, {"name", b.name}, {"input", b.input}};
        } else if constexpr (std::is_same_v<Block, ToolResultBlock>) {
          Json value{{"type", "tool_result"},
                     {"tool_use_id", b.tool_use_id},
                     {"content", serialize_tool_result_content(b.content)}};
          // Left out when the result never recorded an outcome, so unknown is not turned into
          // false.
          if (b.is_error) value["is_error"] = *b.is_error;
          return value;
        } else {
          return text_block(serialize_tool_result_content(b.payload));
        }
      },
      block);
}

Json build_anthropic_text_payload(std::string_view model, std::string_view system, std::string_view user,
                                  std::uint32_t max_output_tokens) {
  return one_shot_body(model, system, Json::array({text_block(user)}), max_output_tokens);
}

Json build_anthropic_multimodal_payload(std::string_view model, std::string_view instruction,
                                        const std::vector<VisionInput>& images, std::uint32_t max_output_tokens) {
  // The prompt comes first and the images follow in the given order; with no images the content is
  // the prompt alone.
  Json content = Json::array({text_block(build_multimodal_user_prompt(instruction))});
  for (const VisionInput& image : images) content.push_back(image_block(image));
  return one_shot_body(model, kMultimodalSystemText, std::move(content), max_output_tokens);
}

}  // namespace ostrel::llm
