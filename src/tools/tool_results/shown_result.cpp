#include "tools/tool_results/shown_result.hpp"

#include <algorithm>

#include "infra/process/bounded_output.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kCutMark = "...";

// A copy of `value` taking at most `left` bytes more (a text cut to fit, or
// to its own limit), counted off `left`.
Json bounded_copy(const Json& value, std::size_t& left) {
  const auto spend = [&](std::size_t bytes) { left -= std::min(left, bytes); };
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t room = std::min(left, shown_text_max_bytes);
    if (text.size() <= room) {
      spend(text.size() + 2);
      return value;
    }
    std::string kept(infra::without_cut_character_at_end(std::string_view(text).substr(0, room)));
    kept += kCutMark;
    spend(kept.size() + 2);
    return kept;
  }
  if (value.is_array()) {
    Json kept = Json::array();
    for (const Json& item : value) {
      if (left == 0) break;
      kept.push_back(bounded_copy(item, left));
    }
    spend(2);
    return kept;
  }
  if (value.is_object()) {
    Json kept = Json::object();
    for (const auto& [key, member] : value.items()) {
      if (left == 0) break;
      spend(key.size() + 3);
      kept[key] = bounded_copy(member, left);
    }
    spend(2);
    return kept;
  }
  spend(infra::json_compact_measure(value).bytes);
  return value;
}

}  // namespace

Json shown_tool_result(const Json& result, std::string_view artifact_ref) {
  const std::size_t bytes = infra::json_compact_measure(result).bytes;
  if (bytes <= shown_result_max_bytes) return result;
  std::size_t left = shown_result_max_bytes;
  Json shown = bounded_copy(result, left);
  if (shown.is_object())
    shown["result_cut"] = Json{{"result_bytes", bytes}, {"artifact_ref", std::string(artifact_ref)}};
  return shown;
}

}  // namespace ostrel::tools
