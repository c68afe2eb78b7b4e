#include "mcp/mcp_planning/mcp_result_payload.hpp"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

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

std::string_view part_type(const Json& item) {
  const auto* type = item.is_object() ? infra::text_member(item, "type") : nullptr;
  return type != nullptr ? std::string_view(*type) : std::string_view();
}

std::string member_or(const Json& item, std::string_view key, std::string_view fallback = "") {
  return infra::nonempty_text_member(item, key).value_or(std::string(fallback));
}

// " (<mime>)" when the part names its type.
std::string mime_note(const Json& item) {
  const std::string mime = member_or(item, "mimeType");
  return mime.empty() ? std::string() : fmt::format(" ({})", mime);
}

// One line (or block) of text for a part that is not text: what the model
// needs to name or fetch it. Unknown part types are left out.
std::string render_media_part(const Json& item) {
  const std::string_view type = part_type(item);
  if (type == "image" || type == "audio") {
    if (auto ref = infra::nonempty_text_member(item, "image_ref"))
      return fmt::format("[{}{} stored as {}]", type, mime_note(item), *ref);
    if (auto error = infra::nonempty_text_member(item, "image_error"))
      return fmt::format("[{}{} not stored: {}]", type, mime_note(item), *error);
    return fmt::format("[{}{}]", type, mime_note(item));
  }
  if (type == "resource_link") {
    std::string line = fmt::format("[resource link] {} <{}>{}", member_or(item, "name", member_or(item, "title")),
                                   member_or(item, "uri"), mime_note(item));
    if (auto description = infra::nonempty_text_member(item, "description")) line += ": " + *description;
    return line;
  }
  if (type == "resource") {
    const Json* resource = infra::json_member(item, "resource");
    if (resource == nullptr || !resource->is_object()) return {};
    std::string head = fmt::format("[resource] <{}>{}", member_or(*resource, "uri"), mime_note(*resource));
    if (const auto* text = infra::text_member(*resource, "text")) return head + "\n" + *text;
    if (const auto* blob = infra::text_member(*resource, "blob"))
      return fmt::format("{}: binary, {} base64 characters", head, blob->size());
    return head;
  }
  return {};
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
  // A lone JSON text is the payload itself; beside other parts it is one text among them.
  const bool text_only =
      std::ranges::none_of(*content, [](const Json& item) { return !render_media_part(item).empty(); });
  std::vector<std::string> texts;
  std::uint64_t total_chars = 0;
  std::optional<std::string> failure;
  for (const auto& item : *content) {
    if (!item.is_object()) continue;
    std::string rendered;
    if (const auto type = part_type(item); type.empty() || type == "text") {
      auto text_member = item.find("text");
      if (text_member == item.end() || !text_member->is_string()) continue;
      std::string_view text = infra::trim_whitespace(text_member->get_ref<const std::string&>());
      if (text.empty()) continue;
      if (text_only)
        if (auto parsed = infra::json_parse(text)) {
          out.kind = McpPrimaryPayloadKind::structured;
          out.payload = decode_embedded_json(std::move(*parsed), embedded_json_depth);
          out.source_chars = infra::utf8_char_count(text);
          return out;
        }
      if (!failure) failure = text_only ? parse_failure_label(text) : std::string("mixed_content");
      rendered = std::string(text);
    } else {
      rendered = render_media_part(item);
      if (rendered.empty()) continue;
    }
    total_chars += infra::utf8_char_count(rendered);
    texts.push_back(std::move(rendered));
  }
  if (texts.empty()) return out;
  std::string joined;
  for (const auto& text : texts) {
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
