/*
 * Reads a stored tool result payload to tell its category and whether it belongs to a given
 * request. Fields that are missing or of the wrong type count as absent and raise no error. The
 * follow-up hint and the recovery references are passed straight through to the tools area.
 */
#include "chat/seams/tool_result_readback.hpp"

#include <array>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

// Matches the exact spelling, without trimming or case folding. The name "unknown" is a category
// of its own and differs from the empty answer given for unrecognised text.
std::optional<ToolResultCategory> category_named(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, ToolResultCategory>, 6> names{{
      {"unknown", ToolResultCategory::unknown},
      {"state_result", ToolResultCategory::state_result},
      {"skill_resource_context_load", ToolResultCategory::skill_resource_context_load},
      {"semantic_source", ToolResultCategory::semantic_source},
      {"derivative_read", ToolResultCategory::derivative_read},
      {"workspace_artifact", ToolResultCategory::workspace_artifact},
  }};
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& [name, category] : names)
    if (text == name) return category;
  return std::nullopt;
}

// The answer is a view into the object's own string, so it must not outlive the object. Not an
// object, no such key and not a string all give an empty view.
std::string_view trimmed_string(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return infra::trim_whitespace(found->get_ref<const std::string&>());
}

}  // namespace

std::optional<ToolResultCategory> tool_result_content_category(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  // A top-level value that is no known name does not end the search: {"result_category": "x",
  // "result_summary": {"result_category": "state_result"}} answers state_result.
  if (auto top = payload.find("result_category"); top != payload.end())
    if (auto category = category_named(*top)) return category;
  auto summary = payload.find("result_summary");
  if (summary == payload.end() || !summary->is_object()) return std::nullopt;
  auto inner = summary->find("result_category");
  return inner == summary->end() ? std::nullopt : category_named(*inner);
}

bool tool_result_content_matches_request_scope(const Json& payload, std::string_view request_id) {
  const std::string_view id = infra::trim_whitespace(request_id);
  // A blank id must be refused here, because a payload without a request_id yields an empty view
  // and would otherwise compare equal to it.
  if (id.empty()) return false;
  if (trimmed_string(payload, "request_id") == id) return true;
  // The closing underscore keeps ids apart that begin alike: if sanitising leaves "r1" as it is,
  // the prefix is "tr_r1_", which fits "tr_r1_5" but not "tr_r12_5".
  const std::string prefix = "tr_" + infra::sanitize_path_segment(id) + "_";
  return trimmed_string(payload, "artifact_ref").starts_with(prefix);
}

std::optional<std::string> current_request_followup_hint_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  return tools::current_request_followup_hint_from_messages(messages, request_id);
}

std::vector<std::string> tool_result_recovery_refs(const Json& record) { return tools::tool_result_recovery_refs(record); }

}  // namespace ostrel::chat
