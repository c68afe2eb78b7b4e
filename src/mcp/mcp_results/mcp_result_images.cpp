#include "mcp/mcp_results/mcp_result_images.hpp"

#include <map>

#include <fmt/core.h>

#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "runtime/session_images.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Structured values are walked this deep for images and base64; a server's
// answer is not expected to nest further.
constexpr int kMaxWalkDepth = 32;

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=' || c == '-' || c == '_';
}

// The text after a "data:<type>;base64," head, or the whole text.
std::string_view without_data_url_head(std::string_view text) {
  if (!text.starts_with("data:")) return text;
  const auto comma = text.find(',');
  if (comma == std::string_view::npos || !text.substr(0, comma).ends_with(";base64")) return text;
  return text.substr(comma + 1);
}

// Base64 characters only, in lines of at least 60 characters when it is
// wrapped, so a long column of numbers or words is not taken for one.
bool is_long_base64(std::string_view text) {
  const std::string_view body = without_data_url_head(text);
  if (body.size() <= kMcpResultBase64MaxChars) return false;
  std::size_t line = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (line < 60 && i + 1 < body.size()) return false;
      line = 0;
      continue;
    }
    if (!is_base64_char(c)) return false;
    ++line;
  }
  return true;
}

// An image part wherever it sits: base64 "data" beside "type" "image" or an image "mimeType".
bool is_image_object(const Json& value) {
  if (!value.is_object() || !infra::text_member(value, "data")) return false;
  if (infra::text_member_or_empty(value, "type") == "image") return true;
  return infra::text_member_or_empty(value, "mimeType").starts_with("image/");
}

// Saves the images of one result; an image met twice (a structured copy of a
// content part) keeps the asset it got first.
struct ImageSaver {
  runtime::ToolSessionState& session;
  std::string_view call_key;
  std::size_t position = 0;
  std::map<std::string, std::string> ref_by_digest;  // by MIME type and data digest

  void save(Json& part) {
    const std::string data = infra::text_member_or_empty(part, "data");
    part.erase("data");
    const std::string mime = infra::nonempty_text_member(part, "mimeType").value_or("");
    const std::string digest = mime + " " + infra::sha256_hex(data);
    if (auto known = ref_by_digest.find(digest); known != ref_by_digest.end()) {
      part["image_ref"] = known->second;
      return;
    }
    ++position;
    auto saved = runtime::save_tool_result_image(session, mcp_result_image_ref(call_key, position), mime, data,
                                                 position);
    if (saved) {
      part["image_ref"] = saved->image_ref;
      ref_by_digest.emplace(digest, saved->image_ref);
    } else {
      infra::log_args("INFO", "[mcp] Image {} of tool call {} not kept: {}", position, call_key, saved.error());
      part["image_error"] = saved.error();
    }
  }

  void save_nested(Json& value, int depth) {
    if (depth > kMaxWalkDepth) return;
    if (is_image_object(value)) {
      save(value);
      return;
    }
    if (value.is_object() || value.is_array())
      for (Json& child : value) save_nested(child, depth + 1);
  }
};

void redact_long_base64(Json& value, int depth) {
  if (depth > kMaxWalkDepth) return;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (is_long_base64(text)) value = fmt::format("[redacted base64: {} chars]", text.size());
  } else if (value.is_object() || value.is_array()) {
    for (Json& child : value) redact_long_base64(child, depth + 1);
  }
}

}  // namespace

std::string mcp_result_image_ref(std::string_view call_key, std::size_t position) {
  return fmt::format("@image:mcp-{}-{}", call_key, position);
}

void store_mcp_result_images(runtime::ToolSessionState& session, std::string_view call_key, Json& result) {
  if (!result.is_object()) return;
  ImageSaver saver{session, call_key};
  if (auto content = result.find("content"); content != result.end() && content->is_array()) {
    for (auto& part : *content) {
      const auto* type = infra::text_member(part, "type");
      if (type != nullptr && *type == "image" && infra::text_member(part, "data")) saver.save(part);
    }
  }
  if (auto structured = result.find("structuredContent"); structured != result.end())
    saver.save_nested(*structured, 0);
  redact_long_base64(result, 0);
}

}  // namespace ostrel::mcp
