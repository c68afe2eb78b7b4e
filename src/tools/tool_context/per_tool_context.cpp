#include "tools/tool_context/per_tool_context.hpp"

#include <array>
#include <string>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "mcp/mcp_planning/mcp_semantic_preview.hpp"
#include "tools/digests/normalisers/compact_value.hpp"
#include "tools/digests/normalisers/document_rows.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/result_rows.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/tool_context/runtime_state_payload.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::array<std::string_view, 10> fetch_count_keys{
    "offset",  "limit", "returned_count", "matched_count", "fetched_count", "cache_hit_count",
    "failed_count", "has_more", "total", "success_count"};
constexpr std::size_t mcp_payload_compaction_depth = 2;

bool is_blank_text(const Json& value) {
  return infra::trim_whitespace(value.get_ref<const std::string&>()).empty();
}

// Booleans and numbers always carry something; null never does.
bool carries_value(const Json& value) {
  if (value.is_string()) return !is_blank_text(value);
  if (value.is_array() || value.is_object()) return !value.empty();
  return value.is_boolean() || value.is_number();
}

bool is_nonblank_text(const Json* value) { return value != nullptr && value->is_string() && !is_blank_text(*value); }

bool is_nonempty_array(const Json* value) { return value != nullptr && value->is_array() && !value->empty(); }

void copy_when(Json& target, const Json& source, std::string_view key, bool (*keep)(const Json*)) {
  const Json* value = infra::json_member(source, key);
  if (keep(value)) target[std::string(key)] = *value;
}

bool carries_member(const Json* value) { return value != nullptr && carries_value(*value); }

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::optional<Json> nonempty_object(Json block) {
  if (block.is_object() && !block.empty()) return block;
  return std::nullopt;
}

std::optional<Json> mcp_context_block(std::string_view tool_name, const Json& result) {
  const auto primary = mcp::view_mcp_primary_payload(result);
  if (!primary.get()) return std::nullopt;
  if (!mcp::looks_like_mcp_tool_alias(tool_name))
    return compact_value_for_context(*primary.get(), mcp_payload_compaction_depth);
  return merge_mcp_preview_and_followups(build_generic_mcp_followup_fields(result), *primary.get());
}

}  // namespace

bool is_compactable_skill_run(std::string_view tool_name, const Json& result) {
  return canonical_tool_name(tool_name) == "skills" && skill_run_is_code_execution(result);
}

Json compact_skill_run_value(const Json& chosen_value) {
  if (!chosen_value.is_object()) return chosen_value;
  Json run = Json::object();
  if (carries_member(infra::json_member(chosen_value, "stdout_json")))
    run["stdout_json"] = chosen_value.at("stdout_json");
  else
    copy_when(run, chosen_value, "stdout", is_nonblank_text);
  for (std::string_view key : {"success", "exit_code", "script_id", "error"})
    copy_when(run, chosen_value, key, carries_member);
  copy_when(run, chosen_value, "stderr", is_nonblank_text);
  copy_when(run, chosen_value, "warnings", is_nonempty_array);
  copy_when(run, chosen_value, "output_paths", is_nonempty_array);
  return run;
}

const Json& envelope_raw_value(std::string_view tool_name, const Json& result, const Json& chosen_value,
                               std::optional<Json>& compacted) {
  if (!is_compactable_skill_run(tool_name, result)) return chosen_value;
  return compacted.emplace(compact_skill_run_value(chosen_value));
}

Json merge_mcp_preview_and_followups(Json followups, const Json& primary_payload) {
  if (!followups.is_object()) followups = Json::object();
  Json preview;
  if (auto found = followups.find("semantic_preview"); found != followups.end()) {
    preview = std::move(*found);
    followups.erase(found);
  } else {
    preview = mcp::build_mcp_semantic_preview(primary_payload);
  }
  if (preview.is_object()) {
    merge_summary_additions(preview, std::move(followups));
    return preview;
  }
  followups["preview"] = std::move(preview);
  return followups;
}

Json build_patent_paper_fetch_derived_block(const Json& arguments, const Json& result) {
  Json block = Json::object();
  for (auto key : fetch_count_keys)
    if (const Json* value = infra::json_member(result, key)) block[std::string(key)] = *value;

  const std::vector<Json> rows = result_rows_for_preview(result);
  const FetchImageSummary images = summarize_document_fetch_images(arguments, result, rows);
  block["images_requested"] = images.images_requested;
  block["image_request_state"] = images.image_request_state;
  block["rows_with_images"] = images.rows_with_images;
  block["rows_requested_but_empty"] = images.rows_requested_but_empty;
  block["total_image_count"] = images.total_image_count;
  block["first_image_url"] = optional_text(images.first_image_url);
  block["first_image_ref"] = optional_text(images.first_image_ref);
  block["image_refs_sample"] = row_image_refs_sample(rows, fetch_context_image_refs);

  Json preview = Json::array();
  for (std::size_t i = 0; i < rows.size() && i < fetch_context_preview_rows; ++i)
    preview.push_back(compact_document_row_for_context(rows[i]));
  block["preview_rows"] = std::move(preview);
  return block;
}

std::optional<Json> build_derived_context_block(std::string_view tool_name, const Json& arguments,
                                                const Json& result, bool has_prompt_view) {
  if (has_prompt_view || infra::equals_ignore_ascii_case(tool_name, "ask")) return std::nullopt;
  if (is_patent_paper_fetch_result(result)) return build_patent_paper_fetch_derived_block(arguments, result);
  if (tool_name == "files") return nonempty_object(build_files_result_summary_additions(arguments, result));
  if (tool_name == "fetch" || tool_name == "web_fetch")
    return nonempty_object(build_web_fetch_result_summary_additions(result));
  if (tool_name == "images") {
    Json delta = build_image_analysis_context_delta(arguments, result);
    if (delta.is_null()) return std::nullopt;
    return delta;
  }
  return mcp_context_block(tool_name, result);
}

}  // namespace ostrel::tools
