#include "tools/digests/normalisers/mcp_primary_payload.hpp"

#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Servers often put a JSON document inside a string of their structured
// content; such strings are read as the value they hold.
void expand_embedded_json(Json& value) {
  if (value.is_string()) {
    const auto text = infra::trim_whitespace(value.get_ref<const std::string&>());
    if (!text.starts_with('{') && !text.starts_with('[')) return;
    if (auto parsed = infra::json_parse(text); parsed && (parsed->is_object() || parsed->is_array())) {
      value = std::move(*parsed);
      expand_embedded_json(value);
    }
    return;
  }
  if (value.is_object() || value.is_array())
    for (auto& element : value) expand_embedded_json(element);
}

}  // namespace

std::optional<Json> extract_mcp_primary_payload(const Json& result) {
  auto details = mcp::extract_mcp_primary_payload_details(result);
  if (!details) return std::nullopt;
  if (details->kind == "structured_content") expand_embedded_json(details->payload);
  return std::move(details->payload);
}

}  // namespace ostrel::tools
