#include "mcp/mcp_planning/mcp_result_payload.hpp"

#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

constexpr unsigned embedded_json_depth = 4;

bool looks_like_container(std::string_view text) {
  return !text.empty() && (text.front() == '{' || text.front() == '[');
}

// Strings that hold a JSON object or array become that value, `depth` levels down.
infra::Json decode_embedded_json(infra::Json value, unsigned depth) {
  if (depth == 0) return value;
  if (value.is_string()) {
    std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
    if (!looks_like_container(text)) return value;
    auto parsed = infra::json_parse(text);
    return parsed ? decode_embedded_json(std::move(*parsed), depth - 1) : value;
  }
  if (value.is_object() || value.is_array()) {
    for (auto& item : value) item = decode_embedded_json(std::move(item), depth - 1);
  }
  return value;
}

std::string parse_failure_label(std::string_view text) {
  if (looks_like_container(text)) return "container_parse_failed";
  if (text.starts_with('"') &&
      (text.find("{\\\"") != std::string_view::npos || text.find("[{") != std::string_view::npos))
    return "embedded_container_parse_failed";
  return "non_container_text";
}

// `isError` true or a non-blank `error` text.
bool reports_error_itself(const infra::Json& value) {
  if (!value.is_object()) return false;
  auto is_error = value.find("isError");
  if (is_error != value.end() && is_error->is_boolean() && is_error->get<bool>()) return true;
  auto error = value.find("error");
  return error != value.end() && error->is_string() && !infra::trim_whitespace(error->get_ref<const std::string&>()).empty();
}

}  // namespace

bool looks_like_mcp_tool_alias(std::string_view name) {
  const auto lowered = infra::ascii_lowercase(infra::trim_whitespace(name));
  return lowered.starts_with("mcp_") && lowered.find("__") != std::string::npos;
}

bool mcp_result_has_error(const infra::Json& result) {
  if (reports_error_itself(result)) return true;
  auto primary = extract_mcp_primary_payload_details(result);
  if (!primary.payload || !primary.payload->is_object()) return false;
  const infra::Json& payload = *primary.payload;
  if (reports_error_itself(payload)) return true;
  auto status = payload.find("status");
  if (status == payload.end() || !status->is_string()) return false;
  auto lowered = infra::ascii_lowercase(status->get_ref<const std::string&>());
  return lowered == "failed" || lowered == "error";
}

McpPrimaryPayloadExtraction extract_mcp_primary_payload_details(const infra::Json& result) {
  McpPrimaryPayloadExtraction out;
  if (!result.is_object()) return out;
  if (auto structured = result.find("structuredContent"); structured != result.end() && !structured->is_null()) {
    out.kind = McpPrimaryPayloadKind::structured;
    out.payload = decode_embedded_json(*structured, embedded_json_depth);
    return out;
  }
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return out;
  std::vector<std::string_view> texts;
  std::uint64_t total_chars = 0;
  std::optional<std::string> failure;
  for (const auto& item : *content) {
    if (!item.is_object()) continue;
    auto text_member = item.find("text");
    if (text_member == item.end() || !text_member->is_string()) continue;
    std::string_view text = infra::trim_whitespace(text_member->get_ref<const std::string&>());
    if (text.empty()) continue;
    if (auto parsed = infra::json_parse(text)) {
      out.kind = McpPrimaryPayloadKind::structured;
      out.payload = decode_embedded_json(std::move(*parsed), embedded_json_depth);
      out.source_chars = infra::utf8_char_count(text);
      return out;
    }
    texts.push_back(text);
    total_chars += infra::utf8_char_count(text);
    if (!failure) failure = parse_failure_label(text);
  }
  if (texts.empty()) return out;
  std::string joined;
  for (auto text : texts) {
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  out.kind = McpPrimaryPayloadKind::text;
  out.payload = std::move(joined);
  out.source_chars = total_chars;
  out.parse_failure = std::move(failure);
  return out;
}

}  // namespace ostrel::mcp
