// Small value operations of the MCP input pipeline: effective content and the
// redacted copy of arguments that may hold large base64 data.
#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "mcp/mcp_input/json_schema/schema_normalization.hpp"
#include "mcp/mcp_input/mcp_input_schema_preflight.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

constexpr std::size_t kRedactAboveChars = 256;

bool names_base64(std::string_view key) {
  return normalize_schema_fragment(key).find("base64") != std::string::npos;
}

}  // namespace

bool value_has_effective_content(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean() || value.is_number()) return true;
  if (value.is_string()) return !infra::is_all_whitespace(value.get_ref<const std::string&>());
  for (const auto& element : value)
    if (value_has_effective_content(element)) return true;
  return false;
}

Json redact_large_base64_values(const Json& value) {
  if (value.is_array()) {
    Json copy = Json::array();
    for (const auto& element : value) copy.push_back(redact_large_base64_values(element));
    return copy;
  }
  if (!value.is_object()) return value;
  Json copy = Json::object();
  for (const auto& [key, member] : value.items()) {
    if (member.is_string() && names_base64(key)) {
      const auto chars = infra::utf8_char_count(member.get_ref<const std::string&>());
      if (chars > kRedactAboveChars) {
        copy[key] = fmt::format("[redacted base64: {} chars]", chars);
        continue;
      }
    }
    copy[key] = redact_large_base64_values(member);
  }
  return copy;
}

}  // namespace ostrel::mcp
