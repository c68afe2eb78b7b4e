/*
 * Turns the program's own conversation and tool types into Gemini JSON. A chat body is built by
 * walking the messages once in order: assistant messages store the name of each call under its id,
 * and later user messages read that map to name their tool results, so the order of messages
 * matters. The text and image builders take no history and make a single user turn, with the same
 * helpers for the system text and the output limit.
 */
#include "llm/gemini/gemini_payloads.hpp"

#include <map>
#include <type_traits>

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "llm/schema/tool_schema_normalization.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

Json system_instruction(std::string_view text) {
  return Json{{"parts", Json::array({gemini_text_part(std::string(text))})}};
}

Json generation_config(std::uint32_t max_output_tokens) { return Json{{"maxOutputTokens", max_output_tokens}}; }

Json user_parts(const AnthropicMessage& message, const std::map<std::string, std::string>& tool_names) {
  Json parts = Json::array();
  for (const ContentBlock& block : message.content) {
    // Block kinds other than the three below add no part. A message made of those alone ends up
    // without parts, and the caller leaves it out of the contents.
    std::visit(
        [&](const auto& b) {
          using Block = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<Block, TextBlock>) {
            parts.push_back(gemini_text_part(b.text));
          } else if constexpr (std::is_same_v<Block, ContextPayloadBlock>) {
            parts.push_back(gemini_text_part(serialize_tool_result_content(b.payload)));
          } else if constexpr (std::is_same_v<Block, ToolResultBlock>) {
            // A Gemini function response carries the function's name, while the block has the
            // call's id, hence the lookup. If "a1" was stored for "read_file", the result goes out
            // as "read_file".
            auto name = tool_names.find(b.tool_use_id);
            Json response{{"content", serialize_tool_result_content(b.content)}};
            // Sent when the block has the flag, false included; an unset flag leaves the field
            // out.
            if (b.is_error) response["is_error"] = *b.is_error;
            parts.push_back(Json{{"functionResponse",
                                  {{"name", name == tool_names.end() ? std::string("tool") : name->second},
                                   {"response", std::move(response)}}}});
          }
        },
        block);
  }
  return parts;
}

Json model_parts(const AnthropicMessage& message, std::map<std::string, std::string>& tool_names) {
  Json parts = Json::array();
  for (const ContentBlock& block : message.content) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      parts.push_back(gemini_text_part(text->text));
    } else if (const auto* call = std::get_if<ToolUseBlock>(&block)) {
      tool_names[call->id] = call->name;
      Json part{{"functionCall", {{"name", call->name}, {"args", call->input}}}};
      // The signature sits on the part, beside functionCall and not inside it, which is also where
      // refine_call reads it from an answer.
      if (call->signature) part["thoughtSignature"] = *call->signature;
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

}  // namespace

Json gemini_text_part(std::string text) { return Json{{"text", std::move(text)}}; }

Json convert_tools_to_gemini_with_policy(const std::vector<ToolDefinition>& tools,
                                         const ToolSchemaCompactionPolicy& policy) {
  if (tools.empty()) return Json::array();
  Json declarations = Json::array();
  for (const ToolDefinition& tool : tools) {
    // Compaction comes first, so normalization works on the schema that is left and its result is
    // what gets sent.
    ToolDefinition compact = compact_tool_schema_for_model(tool, policy);
    declarations.push_back(Json{{"name", compact.name},
                                {"description", compact.description},
                                {"parameters", normalize_tool_schema_for_openai_compatible(compact.input_schema)}});
  }
  // One tool object carries the whole list: three tools give an array of length 1 with three
  // declarations inside.
  return Json::array({Json{{"functionDeclarations", std::move(declarations)}}});
}

Json build_gemini_chat_payload(std::string_view system, const std::vector<AnthropicMessage>& messages,
                               const std::vector<ToolDefinition>& tools, std::uint32_t max_output_tokens,
                               const ToolSchemaCompactionPolicy& policy) {
  std::map<std::string, std::string> tool_names;
  Json contents = Json::array();
  for (const AnthropicMessage& message : messages) {
    if (message.role == "user") {
      Json parts = user_parts(message, tool_names);
      if (!parts.empty()) contents.push_back(Json{{"role", "user"}, {"parts", std::move(parts)}});
    } else if (message.role == "assistant") {
      Json parts = model_parts(message, tool_names);
      if (!parts.empty()) contents.push_back(Json{{"role", "model"}, {"parts", std::move(parts)}});
    } else {
      infra::log_args("INFO", "[llm] Skip unsupported message role in Gemini conversion: {}", message.role);
    }
  }
  Json body{{"systemInstruction", system_instruction(system)},
            {"contents", std::move(contents)},
            {"generationConfig", generation_config(max_output_tokens)}};
  Json declared = convert_tools_to_gemini_with_policy(tools, policy);
  // toolConfig goes out only along with tools. AUTO leaves it to the model whether to call a
  // function or answer in text.
  if (!declared.empty()) {
    body["tools"] = std::move(declared);
    body["toolConfig"] = Json{{"functionCallingConfig", {{"mode", "AUTO"}}}};
  }
  return body;
}

Json build_gemini_text_payload(std::string_view system, std::string_view user, std::uint32_t max_output_tokens) {
  return Json{{"systemInstruction", system_instruction(system)},
              {"contents", Json::array({Json{{"role", "user"},
                                             {"parts", Json::array({gemini_text_part(std::string(user))})}}})},
              {"generationConfig", generation_config(max_output_tokens)}};
}

std::expected<Json, std::string> build_gemini_multimodal_payload(std::string_view instruction,
                                                                 const std::vector<VisionInput>& images,
                                                                 std::uint32_t max_output_tokens) {
  // The instruction is the first part and the images follow in the given order, so words such as
  // "the second image" still fit.
  Json parts = Json::array({gemini_text_part(build_multimodal_user_prompt(instruction))});
  for (const VisionInput& image : images) {
    // Inline data wins over the URL when an image has both. A missing MIME type is taken as
    // image/png here, whereas an image sent by URL needs one that can be resolved.
    if (image.base64_data) {
      parts.push_back(
          Json{{"inlineData", {{"mimeType", image.mime_type.value_or("image/png")}, {"data", *image.base64_data}}}});
      continue;
    }
    auto mime = resolve_vision_input_mime(image);
    // One image without a known type ends the build and drops the parts gathered so far, so no
    // body is returned with an image missing.
    if (!mime) return std::unexpected(fmt::format("Gemini image input requires a supported MIME type: {}", image.url));
    parts.push_back(Json{{"fileData", {{"mimeType", *mime}, {"fileUri", image.url}}}});
  }
  return Json{{"systemInstruction", system_instruction(kMultimodalSystemText)},
              {"contents", Json::array({Json{{"role", "user"}, {"parts", std::move(parts)}}})},
              {"generationConfig", generation_config(max_output_tokens)}};
}

}  // namespace ostrel::llm
