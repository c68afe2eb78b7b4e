#pragma once
// Request bodies sent to a Gemini endpoint: one chat step (system
// instruction, contents, function declarations), a one-shot text call and an
// image analysis. Pure JSON work; the callers send them.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/tool_definition.hpp"
#include "llm/schema/tool_schema_compaction.hpp"
#include "llm/vision_input.hpp"

namespace ostrel::llm {

infra::Json gemini_text_part(std::string text);

// [] without tools, else [{"functionDeclarations": [...]}] in the given order,
// each tool compacted by the policy and its parameters flattened.
infra::Json convert_tools_to_gemini_with_policy(const std::vector<ToolDefinition>& tools,
                                                const ToolSchemaCompactionPolicy& policy);

// User messages give text, context and function-response parts; assistant
// messages text and function-call parts; other roles are skipped with a log
// line. A function response is named after the call with its id ("tool" when
// none came before). Messages are never merged.
infra::Json build_gemini_chat_payload(std::string_view system, const std::vector<AnthropicMessage>& messages,
                                      const std::vector<ToolDefinition>& tools, std::uint32_t max_output_tokens,
                                      const ToolSchemaCompactionPolicy& policy);

infra::Json build_gemini_text_payload(std::string_view system, std::string_view user, std::uint32_t max_output_tokens);

// Fails for an image given by URL whose MIME type cannot be found.
std::expected<infra::Json, std::string> build_gemini_multimodal_payload(std::string_view instruction,
                                                                        const std::vector<VisionInput>& images,
                                                                        std::uint32_t max_output_tokens);

}  // namespace ostrel::llm
