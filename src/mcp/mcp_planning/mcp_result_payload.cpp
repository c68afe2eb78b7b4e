#include "mcp/mcp_planning/mcp_result_payload.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

constexpr std::size_t text_preview_chars = 2000;

const infra::Json* first_text_block(const infra::Json& result) {
  if (!result.is_object()) return nullptr;
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return nullptr;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    auto text = block.find("text");
    if (text != block.end() && text->is_string()) return &*text;
  }
  return nullptr;
}

}  // namespace

bool looks_like_mcp_tool_alias(std::string_view name) {
  return infra::trim_whitespace(name).find("__") != std::string_view::npos;
}

bool mcp_result_has_error(const infra::Json& result) {
  if (!result.is_object()) return false;
  auto is_error = result.find("isError");
  if (is_error != result.end() && is_error->is_boolean() && is_error->get<bool>()) return true;
  auto error = result.find("error");
  return error != result.end() && !error->is_null();
}

std::optional<McpPrimaryPayload> extract_mcp_primary_payload_details(const infra::Json& result) {
  if (!result.is_object()) return std::nullopt;
  auto structured = result.find("structuredContent");
  if (structured != result.end() && !structured->is_null()) return McpPrimaryPayload{"structured_content", *structured};
  const auto* text = first_text_block(result);
  if (text == nullptr) return std::nullopt;
  const auto& body = text->get_ref<const std::string&>();
  if (auto parsed = infra::json_parse(body); parsed && (parsed->is_object() || parsed->is_array()))
    return McpPrimaryPayload{"json_text", std::move(*parsed)};
  return McpPrimaryPayload{"text_preview", std::string(infra::utf8_prefix(body, text_preview_chars))};
}

}  // namespace ostrel::mcp
