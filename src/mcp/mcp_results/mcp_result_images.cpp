#include "mcp/mcp_results/mcp_result_images.hpp"

#include <fmt/core.h>

#include "infra/log/log.hpp"
#include "infra/text/json_members.hpp"
#include "runtime/session_images.hpp"

namespace ostrel::mcp {

std::string mcp_result_image_ref(std::string_view call_key, std::size_t position) {
  return fmt::format("@image:mcp-{}-{}", call_key, position);
}

void store_mcp_result_images(runtime::ToolSessionState& session, std::string_view call_key, infra::Json& result) {
  if (!result.is_object()) return;
  auto content = result.find("content");
  if (content == result.end() || !content->is_array()) return;
  std::size_t position = 0;
  for (auto& part : *content) {
    const auto* type = infra::text_member(part, "type");
    const auto* data = infra::text_member(part, "data");
    if (type == nullptr || *type != "image" || data == nullptr) continue;
    ++position;
    const std::string mime = infra::nonempty_text_member(part, "mimeType").value_or("");
    auto saved = runtime::save_tool_result_image(session, mcp_result_image_ref(call_key, position), mime, *data,
                                                 position);
    part.erase("data");
    if (saved) {
      part["image_ref"] = saved->image_ref;
    } else {
      infra::log_args("INFO", "[mcp] Image {} of tool call {} not kept: {}", position, call_key, saved.error());
      part["image_error"] = saved.error();
    }
  }
}

}  // namespace ostrel::mcp
