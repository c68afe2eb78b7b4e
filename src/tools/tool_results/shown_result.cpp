#include "tools/tool_results/shown_result.hpp"

#include <algorithm>

#include "infra/process/bounded_output.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::string_view kCutMark = "...";

std::size_t text_bytes(const Json& value) { return infra::json_compact_measure(value).bytes; }

// A copy of `value` whose compact JSON takes at most about `left` bytes more
// (a text cut to fit, or to its own limit), counted off `left`.
Json bounded_copy(const Json& value, std::size_t& left) {
  const auto spend = [&](std::size_t bytes) { left -= std::min(left, bytes); };
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t room = std::min(left, shown_text_max_bytes);
    Json kept = text.size() <= room
                    ? value
                    : Json(std::string(infra::without_cut_character_at_end(std::string_view(text).substr(0, room))) +
                           std::string(kCutMark));
    spend(text_bytes(kept));
    return kept;
  }
  if (value.is_array()) {
    Json kept = Json::array();
    spend(2);
    for (const Json& item : value) {
      if (left == 0) break;
      spend(1);  // the comma
      kept.push_back(bounded_copy(item, left));
    }
    return kept;
  }
  if (value.is_object()) {
    Json kept = Json::object();
    spend(2);
    for (const auto& [key, member] : value.items()) {
      if (left == 0) break;
      spend(text_bytes(Json(key)) + 2);  // the key, its colon and the comma
      kept[key] = bounded_copy(member, left);
    }
    return kept;
  }
  spend(text_bytes(value));
  return value;
}

}  // namespace

infra::OrderedJson shown_tool_result(const Json& result, std::string_view artifact_ref) {
  const std::size_t bytes = infra::json_compact_measure(result).bytes;
  if (bytes <= shown_result_max_bytes) return infra::OrderedJson(result);
  std::size_t left = shown_result_max_bytes;
  Json shown = bounded_copy(result, left);
  if (shown.is_object())
    shown["result_cut"] = Json{{"result_bytes", bytes}, {"artifact_ref", std::string(artifact_ref)}};
  return infra::OrderedJson(shown);
}

}  // namespace ostrel::tools
