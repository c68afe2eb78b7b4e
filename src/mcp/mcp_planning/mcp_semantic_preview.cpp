#include "mcp/mcp_planning/mcp_semantic_preview.hpp"

#include <array>
#include <string_view>

#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::mcp {
namespace {

constexpr std::array<std::string_view, 4> listing_keys{"tools", "candidates", "matches", "results"};
constexpr std::array<std::string_view, 3> name_keys{"tool_name", "name", "tool"};
constexpr std::array<std::string_view, 9> preview_keys{"status", "url",   "link",           "title", "total",
                                                       "count",  "error", "returned_count", "matched_total"};

void add_name(const infra::Json& value, std::vector<std::string>& names) {
  if (!value.is_string()) return;
  auto name = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (!name.empty()) names.emplace_back(name);
}

void add_listing_item(const infra::Json& item, std::vector<std::string>& names) {
  if (item.is_string()) return add_name(item, names);
  if (!item.is_object()) return;
  for (auto key : name_keys) {
    auto found = item.find(key);
    if (found != item.end() && found->is_string()) return add_name(*found, names);
  }
}

void collect_names(const infra::Json& source, std::vector<std::string>& names) {
  if (source.is_array()) {
    for (const auto& item : source) add_listing_item(item, names);
    return;
  }
  if (!source.is_object()) return;
  for (auto key : listing_keys) {
    auto found = source.find(key);
    if (found == source.end() || !found->is_array()) continue;
    for (const auto& item : *found) add_listing_item(item, names);
  }
  if (auto found = source.find("tool_names"); found != source.end() && found->is_array())
    for (const auto& item : *found) add_name(item, names);
  if (auto found = source.find("tool_name"); found != source.end()) add_name(*found, names);
}

}  // namespace

std::vector<std::string> extract_candidate_tool_names(const infra::Json& result) {
  std::vector<std::string> names;
  bool mcp_shaped = result.is_object() && (result.contains("content") || result.contains("structuredContent"));
  if (!mcp_shaped) {
    collect_names(result, names);
    return names;
  }
  if (auto payload = extract_mcp_primary_payload_details(result).payload) collect_names(*payload, names);
  return names;
}

infra::Json build_mcp_semantic_preview(const infra::Json& payload) {
  infra::Json preview = infra::Json::object();
  if (payload.is_string()) {
    auto text = infra::trim_whitespace(payload.get_ref<const std::string&>());
    if (!text.empty()) preview["text"] = std::string(infra::utf8_prefix(text, 200));
    return preview;
  }
  if (payload.is_object()) {
    for (auto key : preview_keys) {
      auto found = payload.find(key);
      if (found != payload.end() && found->is_primitive() && !found->is_null()) preview[std::string(key)] = *found;
    }
  } else if (payload.is_array()) {
    preview["items"] = payload.size();
  }
  std::vector<std::string> names;
  collect_names(payload, names);
  if (!names.empty()) preview["tool_names"] = names;
  return preview;
}

}  // namespace ostrel::mcp
