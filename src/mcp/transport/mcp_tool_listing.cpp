/*
 * Gathers one JSON array from a paged listing by turning each answer's cursor into the next call's
 * params. A failed page discards the tools gathered so far, while an answer that is not an object
 * ends the loop and keeps them.
 */
#include "mcp/transport/mcp_tool_listing.hpp"

namespace ostrel::mcp {

using infra::Json;

std::expected<Json, std::string> collect_tool_pages(const ToolPageFetch& fetch_page) {
  Json tools = Json::array();
  Json params = Json::object();
  for (int page = 0; page < max_tool_list_pages; ++page) {
    auto result = fetch_page(params);
    if (!result) return std::unexpected(result.error());
    if (!result->is_object()) break;
    if (auto listed = result->find("tools"); listed != result->end() && listed->is_array())
      for (const auto& tool : *listed) tools.push_back(tool);
    auto cursor = result->find("nextCursor");
    if (cursor == result->end() || !cursor->is_string() || cursor->get_ref<const std::string&>().empty()) break;
    params = {{"cursor", *cursor}};
  }
  return tools;
}

}  // namespace ostrel::mcp
