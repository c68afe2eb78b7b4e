#include "tools/digests/generic_digest.hpp"

#include <optional>

#include "infra/text/json_members.hpp"
#include "infra/text/streamed_dump.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"
#include "tools/digests/normalisers/compact_value.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/digests/path_handle_digest.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t preview_depth = 2;

std::optional<std::uint64_t> array_length(const infra::Json& value) {
  if (value.is_array()) return value.size();
  return std::nullopt;
}

std::optional<std::uint64_t> matched_count(const infra::Json& payload) {
  if (auto total = search_payload_matched_total(payload)) return total;
  if (auto total = infra::count_member(payload, "total_tools")) return total;
  return infra::count_member(payload, "total_matches");
}

std::uint64_t returned_count(const infra::Json& payload) {
  if (auto count = search_payload_returned_count(payload)) return *count;
  if (auto count = array_length(payload)) return *count;
  return infra::count_member(payload, "success_count").value_or(0);
}

std::uint64_t total_count(const infra::Json& payload) {
  if (auto total = matched_count(payload)) return *total;
  if (auto count = search_payload_returned_count(payload)) return *count;
  return array_length(payload).value_or(0);
}

// The alias's follow-up summary, its semantic preview and its payload, whole
// when short, else as a cut excerpt.
void insert_mcp_alias_fields(infra::Json& digest, const infra::Json& result, const infra::Json& payload) {
  auto followup = build_generic_mcp_followup_fields(result);
  std::optional<infra::Json> preview;
  if (followup.is_object()) {
    if (auto found = followup.find("semantic_preview"); found != followup.end()) {
      preview = std::move(*found);
      followup.erase(found);
    }
  } else {
    followup = infra::Json::object();
  }
  digest["preview"] = preview ? std::move(*preview) : mcp::build_mcp_semantic_preview(payload);
  merge_summary_additions(digest, std::move(followup));
  const auto chars = infra::json_compact_chars(payload);
  bool truncated = chars > mcp_primary_payload_max_chars;
  if (truncated)
    digest["primary_payload_excerpt"] =
        infra::json_dump_prefix(payload, mcp_primary_payload_max_chars);
  else
    digest["primary_payload"] = payload;
  digest["primary_payload_truncated"] = truncated;
  digest["primary_payload_size_chars"] = chars;
}

}  // namespace

infra::Json build_generic_digest(std::string_view tool_name, const infra::Json& result) {
  const auto primary = mcp::view_mcp_primary_payload(result);
  const infra::Json& payload = primary.value_or(result);
  bool alias = mcp::looks_like_mcp_tool_alias(tool_name);
  infra::Json digest{{"status", mcp::mcp_result_has_error(result) ? "failed" : "completed"},
                     {"matched_count", matched_count(payload).value_or(0)},
                     {"returned_count", returned_count(payload)},
                     {"total_count", total_count(payload)}};
  insert_path_handle_digest(digest, result);
  if (!alias) digest["preview"] = compact_value_for_context(payload, preview_depth);
  insert_compact_followup_fields(digest, result, false);
  if (alias) insert_mcp_alias_fields(digest, result, payload);
  if (digest["path_handles_count"] == 0) digest["path_handles_note"] = "No path handles published.";
  return digest;
}

}  // namespace ostrel::tools
