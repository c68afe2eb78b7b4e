#include "tools/digests/normalisers/followup_fields.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"
#include "tools/followup_bundle/followup_bundle_mcp.hpp"
#include "tools/tool_results/followup_handles.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

std::optional<Json> compact_read_plan(const Json& result) {
  const Json* plan = infra::json_member(result, "exact_read_plan");
  if (plan == nullptr) plan = infra::json_member(result, "preferred_read_request");
  if (plan == nullptr || !plan->is_object()) return std::nullopt;
  Json compact = Json::object();
  for (auto key : {"source", "json_pointer"})
    if (auto text = infra::nonempty_text_member(*plan, key))
      compact[key] = infra::truncate_chars(*text, compact_read_plan_max_chars);
  for (auto key : {"array_limit", "char_limit"})
    if (auto count = infra::count_member(*plan, key)) compact[key] = *count;
  if (compact.empty()) return std::nullopt;
  return compact;
}

}  // namespace

void insert_compact_followup_fields(Json& target, const Json& result, bool with_read_plan) {
  if (!target.is_object()) return;
  if (auto display = display_ref_from_result_or_legacy(result)) target["display_ref"] = *display;
  if (auto recovery = infra::nonempty_text_member(result, "recovery_entry_ref"))
    target["recovery_entry_ref"] = *recovery;
  if (!with_read_plan) return;
  if (auto plan = compact_read_plan(result)) target["exact_read_plan"] = std::move(*plan);
}

std::optional<std::string> display_ref_from_result_or_legacy(const Json& result) {
  const auto* handles = infra::json_member(result, "path_handles");
  if (handles == nullptr || !handles->is_array()) return std::nullopt;
  std::vector<std::string> candidates;
  for (const auto& element : *handles)
    if (const std::string* handle = infra::text_member(element, "handle"))
      if (auto candidate = exact_followup_handle_candidate(*handle)) candidates.push_back(std::move(*candidate));
  if (candidates.empty()) return std::nullopt;
  return *std::ranges::min_element(candidates, {}, [](const std::string& handle) {
    return std::tuple(followup_handle_content_priority(handle), exact_followup_handle_scope_priority(handle),
                      handle.size(), std::string_view(handle));
  });
}

Json build_generic_mcp_followup_fields(const Json& result) {
  Json output = followup_bundle_mcp::build_generic_mcp_direct_result_summary(result).to_json();
  // The planning preview, where it finds something, says more than the generic one.
  const auto primary = mcp::view_mcp_primary_payload(result);
  auto preview = mcp::build_mcp_semantic_preview(primary.value_or(result));
  if (!preview.is_null() && !preview.empty()) output["semantic_preview"] = std::move(preview);
  return output;
}

}  // namespace ostrel::tools
